/* trieq: three-band equaliser. The one header a host includes:
 *
 *   #include <trieq/trieq.h>
 *
 * and links with -ltrieq (pkg-config trieq, or CMake's trieq::trieq). The
 * whole interface, the FilterJob record and _StartFilter, is in filter_job.h
 * beside this file. */
#ifndef TRIEQ_TRIEQ_H
#define TRIEQ_TRIEQ_H

#include "filter_job.h"

#endif
