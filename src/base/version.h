/* The version and the title: one source for the code and the resources
   (windres reads this file through the C preprocessor, so it holds
   nothing but macros). */
#pragma once

#define KX_VERSION 31002            /* reported by the query and kxInfo(0) */
#define KX_VERSION_MAJOR 3          /* the same version in the four fields of */
#define KX_VERSION_MINOR 10         /* the version resource: 3.10.0.2 */
#define KX_VERSION_PATCH 0
#define KX_VERSION_BUILD 2
#define KX_TITLE "Kexal Extender"   /* title of the query, string KX_TITLE_RESOURCE */
#define KX_TITLE_RESOURCE 1000      /* string resource of the title */

#define KX_TEXT_OF(x) #x
#define KX_TEXT(x) KX_TEXT_OF(x)    /* a macro's value as a string literal */
