// Mount table look-ups for the drive questions of the file layer.
#include "platform/sys/volume_sys.h"

#include "platform/sys/file_posix.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace quil::platform {

namespace {

// The mount table escapes blanks and backslashes as \ooo.
std::string unescape_octal(const std::string& s)
{
    std::string out;
    for (size_t k = 0; k < s.size(); ++k) {
        // Needs three characters after the backslash. For \040 the value runs 0, 4, 32, which is a
        // blank. A shorter tail or a digit outside 0 to 7 leaves the backslash in the output as
        // plain text.
        if (s[k] == '\\' && k + 3 < s.size()) {
            bool ok = true;
            int v = 0;
            for (size_t j = 1; j <= 3; ++j) {
                char c = s[k + j];
                ok = ok && c >= '0' && c <= '7';
                v = v * 8 + (c - '0');
            }
            if (ok) {
                out += char(v);
                k += 3;
                continue;
            }
        }
        out += s[k];
    }
    return out;
}

// Names under /dev/disk/by-label escape bytes as \xHH.
std::string unescape_hex(const std::string& s)
{
    std::string out;
    for (size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '\\' && k + 3 < s.size() && s[k + 1] == 'x' && std::isxdigit(uint8_t(s[k + 2]))
            && std::isxdigit(uint8_t(s[k + 3]))) {
            out += char(std::stoi(s.substr(k + 2, 2), nullptr, 16));
            k += 3;
            continue;
        }
        out += s[k];
    }
    return out;
}

// Takes the sequence length from the lead byte, then adds six bits per following byte. F0 9F 98 80
// gives 0x1F600, written as the pair D83D DE00. A byte that can start no sequence, such as 0x80,
// becomes one U+FFFD and decoding goes on at the next byte.
std::u16string utf8_to_utf16(const std::string& s)
{
    std::u16string out;
    for (size_t k = 0; k < s.size();) {
        uint8_t b = uint8_t(s[k]);
        uint32_t cp;
        size_t n;
        if (b < 0x80)
            cp = b, n = 1;
        else if ((b & 0xE0) == 0xC0)
            cp = b & 0x1F, n = 2;
        else if ((b & 0xF0) == 0xE0)
            cp = b & 0x0F, n = 3;
        else if ((b & 0xF8) == 0xF0)
            cp = b & 0x07, n = 4;
        else
            cp = 0xFFFD, n = 1;
        // The string ends inside a sequence: one U+FFFD stands for all the bytes left, and the
        // loop below would read past the end.
        if (k + n > s.size()) {
            out += u'\uFFFD';
            break;
        }
        for (size_t j = 1; j < n; ++j)
            cp = cp << 6 | (uint8_t(s[k + j]) & 0x3F);
        // A four-byte sequence carries 21 bits, up to 0x1FFFFF, more than a surrogate pair can
        // express.
        if (cp > 0x10FFFF)
            cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
        k += n;
    }
    return out;
}

struct Mount {
    std::string device, point, type;
};

// Leaves best untouched when it returns false: no full path, no readable table, or no entry that
// holds the path.
bool find_mount(const std::string& path, Mount& best)
{
    std::string full;
    if (!path_full(path, full))
        return false;
    std::error_code ec;
    // Links are resolved first, otherwise a link to a file on another mount would be matched to
    // the mount of the link itself. The weak form accepts trailing parts that do not exist; on an
    // error the unresolved full path is used.
    std::filesystem::path canon = std::filesystem::weakly_canonical(full, ec);
    if (!ec)
        full = canon.string();
    std::ifstream table("/proc/self/mounts");
    if (!table)
        return false;
    std::string line;
    bool found = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string device, point, type;
        if (!(fields >> device >> point >> type))
            continue;
        // Unescaped only after the line is split, since a decoded blank would count as a field
        // separator.
        point = unescape_octal(point);
        // The added slash keeps /mnt/a from claiming /mnt/ab. The root has its own test because
        // "//" would not match ordinary paths.
        bool holds
            = point == "/" || full == point || full.compare(0, point.size() + 1, point + "/") == 0;
        // With >= the later of two entries for the same point wins, as a later mount covers the
        // earlier one.
        if (holds && (!found || point.size() >= best.point.size())) {
            best = {unescape_octal(device), point, type};
            found = true;
        }
    }
    return found;
}

} // namespace

std::string mount_point_of(const std::string& path)
{
    Mount m;
    return find_mount(path, m) ? m.point : std::string("/");
}

bool volume_label_of(const std::string& path, std::u16string& label)
{
    label.clear();
    Mount m;
    // Sources without a leading slash, such as tmpfs or host:/share, name no device node to look
    // up.
    if (!find_mount(path, m) || m.device.empty() || m.device[0] != '/')
        return false;
    std::error_code ec;
    std::filesystem::path device = std::filesystem::canonical(m.device, ec);
    if (ec)
        return false;
    // The entries are links to device nodes, so both sides are compared in canonical form. A
    // missing directory sets ec and gives an empty range, hence false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/disk/by-label", ec)) {
        std::error_code ec2;
        std::filesystem::path target = std::filesystem::canonical(entry.path(), ec2);
        if (!ec2 && target == device) {
            label = utf8_to_utf16(unescape_hex(entry.path().filename().string()));
            return true;
        }
    }
    return false;
}

bool is_network_file_system(const std::string& type)
{
    static const char* const NETWORK[] = {"nfs", "nfs4", "smbfs", "cifs", "smb3", "ncpfs", "afs",
        "9p", "ceph", "glusterfs", "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs",
        "fuse.gvfsd-fuse", "fuse.smbnetfs", "fuse.curlftpfs", "fuse.glusterfs"};
    // Compares whole names: "fuse.sshfs" counts, a bare "fuse" does not.
    for (const char* name : NETWORK)
        if (type == name)
            return true;
    return false;
}

bool is_network_path(const std::string& path)
{
    Mount m;
    // A failed look-up counts as not being a network share.
    return find_mount(path, m) && is_network_file_system(m.type);
}

bool has_read_only_marker(const std::string& path)
{
    std::string root = mount_point_of(path);
    // The root is never empty, so back() is valid; "/" keeps its single slash.
    if (root.back() != '/')
        root += '/';
    return file_exists(root + "qst_ro");
}

} // namespace quil::platform
