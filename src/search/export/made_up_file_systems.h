// The file systems whose regular files the kernel makes up as they are
// read: procfs, sysfs and their kin. The size such a file reports is 0, a
// page, or a figure of its own (a message queue's file reports 80 for a
// line of about 60 bytes), not the bytes a read gives; its times may be
// new at each look, and a second read may give other bytes. An export on
// one is read to its end as a stream is.
#pragma once

#include <sys/statfs.h>

namespace msgfind {

// Whether `type`, the f_type of statfs, is one of them.
bool MadeUpFileSystem(decltype(statfs::f_type) type);

}  // namespace msgfind
