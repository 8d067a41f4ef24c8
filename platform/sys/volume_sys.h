// Volume questions answered from the mount table: the mount point that
// holds a path (standing in for its drive), the volume's label, and the
// marker file "qst_ro" at the root of a mount that makes it count as not
// writable.
#pragma once

#include <string>

namespace quil::platform {

// Mount point holding path (the longest matching mount table entry of its
// full path), "/" when the table cannot be read.
std::string mount_point_of(const std::string& path);
// The label of the volume mounted at (or holding) path, from the labels
// the system lists for block devices; false when it has none.
bool volume_label_of(const std::string& path, std::u16string& label);
// Whether a mount table's file-system type is one of a network share
// (NFS, SMB/CIFS, SSHFS and the other FUSE network mounts).
bool is_network_file_system(const std::string& type);
// True when the mount that holds path is a network share.
bool is_network_path(const std::string& path);
// True when the marker file qst_ro exists at the root of path's mount.
bool has_read_only_marker(const std::string& path);

} // namespace quil::platform
