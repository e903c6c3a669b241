# Runs planted/planted_dll.kx in a folder of the build that also holds a
# DLL named like a system DLL (kxtestdll.dll copied as winmm.dll).
# Variables: as run_script.cmake, and PLANT (the DLL to plant), SOURCE.
set(DIR ${BUILD}/planted)
file(MAKE_DIRECTORY ${DIR})
file(COPY ${SOURCE}/planted/planted_dll.kx ${SOURCE}/planted/planted_dll.out
  DESTINATION ${DIR})
file(COPY_FILE ${PLANT} ${DIR}/winmm.dll)
set(NAME planted_dll)
include(${SOURCE}/run_script.cmake)
