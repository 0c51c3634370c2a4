#include "search/export/made_up_file_systems.h"

#include <linux/magic.h>

#include <algorithm>
#include <array>

namespace msgfind {
namespace {

// By the magic number statfs reports for each. Those that the system's
// headers leave out are written here as the kernel sets them.
constexpr decltype(statfs::f_type) kConfigfsMagic = 0x62656570;
constexpr decltype(statfs::f_type) kMqueueMagic = 0x19800202;
constexpr decltype(statfs::f_type) kFusectlMagic = 0x65735543;

constexpr std::array<decltype(statfs::f_type), 22> kMadeUpFileSystems = {
    PROC_SUPER_MAGIC,       // procfs
    SYSFS_MAGIC,            // sysfs
    DEBUGFS_MAGIC,          // debugfs
    TRACEFS_MAGIC,          // tracefs
    SECURITYFS_MAGIC,       // securityfs
    CGROUP_SUPER_MAGIC,     // cgroup (v1, cpuset)
    CGROUP2_SUPER_MAGIC,    // cgroup2
    SELINUX_MAGIC,          // selinuxfs
    SMACK_MAGIC,            // smackfs
    AAFS_MAGIC,             // apparmorfs
    BINFMTFS_MAGIC,         // binfmt_misc
    PSTOREFS_MAGIC,         // pstore
    EFIVARFS_MAGIC,         // efivarfs
    BPF_FS_MAGIC,           // bpf: pinned maps and programs
    RDTGROUP_SUPER_MAGIC,   // resctrl
    BINDERFS_SUPER_MAGIC,   // binderfs
    USBDEVICE_SUPER_MAGIC,  // usbfs
    OPENPROM_SUPER_MAGIC,   // openpromfs
    XENFS_SUPER_MAGIC,      // xenfs
    kConfigfsMagic,         // configfs
    kMqueueMagic,           // mqueue: a message queue's state
    kFusectlMagic,          // fusectl: a connection's counters
};

}  // namespace

bool MadeUpFileSystem(decltype(statfs::f_type) type) {
  return std::find(kMadeUpFileSystems.begin(), kMadeUpFileSystems.end(), type) != kMadeUpFileSystems.end();
}

}  // namespace msgfind
