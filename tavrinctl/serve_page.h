// The page of tavrinctl serve, web/index.html compiled into the program, so that the
// page needs nothing from the file system or anywhere else.
#ifndef TAVRIN_TAVRINCTL_SERVE_PAGE_H
#define TAVRIN_TAVRINCTL_SERVE_PAGE_H

#include <cstddef>

namespace tavrinctl {

extern const char kServePage[];
extern const size_t kServePageSize;

}  // namespace tavrinctl

#endif
