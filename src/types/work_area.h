// Regions of the 1664-byte work area of the declaration parser and the
// reference resolver. Commands use the instance's workBuffer; the callback
// procedure has a work area of its own with the same layout.
#pragma once

constexpr int WORK_TYPE_TEXT = 0;       // 256: name and dimension of a type text
constexpr int WORK_REWRITTEN = 256;     // 512: reference text with groups replaced
constexpr int WORK_REF_COPY = 768;      // 256: copy of the reference being resolved
constexpr int WORK_TERM = 1024;         // 256: text of the current term
constexpr int WORK_TERM_NAME = 1280;    // 256: name and subscript of the term
constexpr int WORK_LITERAL_SLOT = 1536; // 64: anonymous entry of a reference literal
constexpr int WORK_CAST_SLOT = 1600;    // 64: anonymous entry built by kxCast
constexpr int WORK_AREA_END = 1664;
