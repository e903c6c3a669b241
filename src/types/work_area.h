// Regions of the 1664-byte work area of the declaration parser and the
// reference resolver. Commands use the instance's workBuffer; the callback
// procedure has a work area of its own with the same layout. Each region
// starts where the one before it ends.
#pragma once
#include "../base/limits.h"
#include "ident_entry.h"

constexpr size_t WORK_TEXT_BYTES = TEXT_MAX + 1;  // room of one text and its terminator

constexpr size_t WORK_TYPE_TEXT = 0;                     // name and dimension of a type text
constexpr size_t WORK_REWRITTEN = WORK_TYPE_TEXT + WORK_TEXT_BYTES;  // reference text with groups replaced
constexpr size_t WORK_REWRITTEN_BYTES = 2 * WORK_TEXT_BYTES;  // literals may make it longer than its source
constexpr size_t WORK_REF_COPY = WORK_REWRITTEN + WORK_REWRITTEN_BYTES;  // copy of the reference being resolved
// One text's room after the copy stays free: terms are read where they lie.
constexpr size_t WORK_TERM_NAME = WORK_REF_COPY + 2 * WORK_TEXT_BYTES;  // name and subscript of the term
constexpr size_t WORK_LITERAL_SLOT = WORK_TERM_NAME + WORK_TEXT_BYTES;  // anonymous entry of a reference literal
constexpr size_t WORK_CAST_SLOT = WORK_LITERAL_SLOT + sizeof(IdentEntry);  // anonymous entry built by kxCast
constexpr size_t WORK_AREA_SIZE = WORK_CAST_SLOT + sizeof(IdentEntry);

static_assert(WORK_REWRITTEN == 256 && WORK_REF_COPY == 768 && WORK_TERM_NAME == 1280 &&
              WORK_LITERAL_SLOT == 1536 && WORK_CAST_SLOT == 1600,
              "the regions keep their offsets");
static_assert(WORK_AREA_SIZE == 1664, "the work area is 1664 bytes");
