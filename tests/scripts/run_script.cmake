# Runs one script through kxrun and compares what it prints with the files
# beside it: NAME.out (standard output) and NAME.err (standard error); an
# absent file stands for an empty stream. A script states an exit status other than 0 with a
# line ";; status: N" and extra kxrun options with ";; args: ...". A NAME.in
# file instead of NAME.kx is fed to kxrun's interactive mode (its ";;" lines
# are read the same way).
# Variables: KXRUN, EMULATOR, DIR (folder of the script), NAME, BUILD.
if(NOT DEFINED ENV{WINEPREFIX})
  set(ENV{WINEPREFIX} ${BUILD}/wineprefix)
endif()
set(ENV{WINEDEBUG} -all)

set(status 0)
set(args "")
set(input "")
if(EXISTS ${DIR}/${NAME}.kx)
  set(source ${DIR}/${NAME}.kx)
  set(script ${NAME}.kx)
else()
  set(source ${DIR}/${NAME}.in)
  set(script "")
  set(input INPUT_FILE ${source})
endif()
file(STRINGS ${source} directives REGEX "^;;")
foreach(line IN LISTS directives)
  if(line MATCHES "^;; *status: *([0-9]+)")
    set(status ${CMAKE_MATCH_1})
  elseif(line MATCHES "^;; *args: *(.*)$")
    separate_arguments(args UNIX_COMMAND "${CMAKE_MATCH_1}")
  endif()
endforeach()

execute_process(COMMAND ${EMULATOR} ${KXRUN} ${args} ${script}
  WORKING_DIRECTORY ${DIR} ${input}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)

# Compares one captured stream with its expectation file (absent: empty).
function(expect_stream label text file)
  set(want "")
  if(EXISTS ${file})
    file(READ ${file} want)
  endif()
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\r\n" "\n" want "${want}")
  if(NOT text STREQUAL want)
    message(SEND_ERROR "${NAME}: ${label} differs from ${file}\n--- expected ---\n${want}--- got ---\n${text}---")
  endif()
endfunction()

expect_stream("standard output" "${out}" ${DIR}/${NAME}.out)
expect_stream("standard error" "${err}" ${DIR}/${NAME}.err)
if(NOT rc STREQUAL status)
  message(SEND_ERROR "${NAME}: exit status ${rc}, expected ${status}\n${err}")
endif()
