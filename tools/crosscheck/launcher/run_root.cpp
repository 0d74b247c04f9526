#include "launcher/run_root.h"

#include <errno.h>
#include <fcntl.h>
#include <dirent.h>
#include <linux/mount.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <climits>
#include <cstdint>

namespace crosscheck {
namespace {

// Where the root is mounted in the launcher's own view: the first of these
// folders the host has (the launcher needs none of them itself).
constexpr const char* kRootPlaces[] = {"/run", "/mnt", "/media", "/srv"};
// The root itself holds only folders, links and a few small files.
constexpr const char* kRootOptions = "size=4m,nr_inodes=65536,mode=0755";
// The run's /tmp: in memory, charged to the memory cgroup of the run that
// writes it; 2 GiB, the memory a compile is guaranteed, for a compiler's
// temporary object of a large static array.
constexpr const char* kRunTmpOptions = "size=2g,nr_inodes=16384,mode=1777";
// A capped /tmp also holds its own top folder, the run's folder (.run) and
// the mount points of the folders leading to what the run is shown.
constexpr std::uint32_t kCapOwnInodes = 4 + 16;
// The run's folder inside a capped /tmp, bound at the folder's own path.
constexpr const char* kRunFolderName = ".run";
// Folders deeper than this are not copied in or back (the run's own limit
// of what it may leave is the cap; this only bounds the launcher's stack).
constexpr int kMostCopyDepth = 32;
// The system's folders, shown read-only as the host has them (a link, as
// on a merged /usr, stays a link).
constexpr const char* kSystemFolders[] = {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32"};
constexpr const char* kDevices[] = {"null", "zero", "random", "urandom"};
// What of /etc the runtimes read: the dynamic linker's cache and
// configuration, the time zone, the alternatives links (java, cc), the
// name service switch; and every entry whose name starts with the name of
// a toolchain of the language table that keeps its configuration there:
// "java" (the JVM's configuration links point there), "fpc" (Free Pascal's
// fpc.cfg and its versioned files), "mono", "php", "sbcl".
constexpr const char* kEtcEntries[] = {"ld.so.cache", "ld.so.conf",   "ld.so.conf.d", "localtime",
                                       "timezone",    "alternatives", "nsswitch.conf"};
constexpr const char* kEtcPrefixes[] = {"java", "fpc", "mono", "php", "sbcl"};
// Host folders never shown to a run, whatever it is given: they are the
// root's own (or nothing a run may have).
constexpr const char* kNeverShown[] = {"etc", "dev", "proc", "sys"};
constexpr int kMaxRunMounts = 64;
// The paths a run is shown whose kept mounts are remembered between the two
// passes of prepare_run_root (more are looked up again).
constexpr int kMaxShownKept = kMaxRunMounts;
constexpr int kMaxStash = 16;
constexpr const char* kStashOptions = "size=64k,nr_inodes=256,mode=0700";
// A folder of the run's /tmp that leads to what it is shown (the host's
// /tmp/crosscheck-XXXXXX, say) is a small tmpfs of its own, read-only once
// the run's mounts are in place: the run may write in /tmp, not beside its
// folder.
constexpr const char* kStubOptions = "size=64k,nr_inodes=1024,mode=0755";
constexpr int kMaxStubs = 16;
// Where a mount the next run is not given goes, instead of being unmounted
// at once: `/.dropped` of the root, a tmpfs that no run can enter (mode 0,
// read-only but while the launcher moves a mount there), each dropped mount
// on an empty file or folder of its own. Moving a mount is quick;
// unmounting one waits for an RCU grace period (2 to 50 ms on a busy
// machine), so the graveyard is unmounted, all of it in one grace period,
// only once it holds kGraveyardFlush mounts, and after a run was reported.
constexpr const char* kGraveyard = ".dropped";
constexpr const char* kGraveyardOptions = "size=16k,nr_inodes=256,mode=0000";
constexpr int kGraveyardFlush = 64;
// At most this many there: the flush waits for a run to be reported.
constexpr int kMaxGraves = 200;

struct RootState {
  char at[16] = {};  // where the root is mounted in the launcher's view
  int fd = -1;       // the root (O_PATH)
  int cwd = -1;      // the run's folder in the root
  int count = 0;     // this run's mounts, by their path in the root
  // The mounts the last run was given, kept while the next run is given
  // the same (a worker runs one program on test after test): unmounting
  // waits for the kernel's readers, the largest cost of a run here.
  char mounts[kMaxRunMounts][PATH_MAX] = {};
  bool mount_is_dir[kMaxRunMounts] = {};
  bool mount_writable[kMaxRunMounts] = {};
  dev_t mount_dev[kMaxRunMounts] = {};
  ino_t mount_ino[kMaxRunMounts] = {};
  bool wanted[kMaxRunMounts] = {};
  bool mount_capped[kMaxRunMounts] = {};  // the run's folder bound from the capped /tmp
  struct stat tmp_after_prepare{};  // the run's /tmp as the run found it
  // The write cap /tmp is mounted with now (0 bytes: kRunTmpOptions).
  std::uint64_t tmp_bytes = 0;
  std::uint32_t tmp_files = 0;
  // This run's folder is the capped /tmp's .run, its host folder host_cwd.
  bool capped = false;
  bool copied_in = false;  // the host folder held something, copied in
  bool renew_tmp = false;  // the run wrote in its capped folder: /tmp goes
  bool cap_reached = false;  // the run filled the capped /tmp: it goes
  char host_cwd[PATH_MAX] = {};
  struct stat run_after_prepare{};  // its capped folder as the run found it
  // The capped /tmp's free blocks and inodes as the run found it, with its
  // folder empty (what the host folder held not counted): what emptying the
  // folder after the run must give back.
  std::uint64_t free_blocks_empty = 0, free_inodes_empty = 0;
  std::uint64_t copy_blocks = 0, copy_inodes = 0;  // what the copy-in took of them
  int stubs[kMaxStubs] = {};  // this run's read-only folders in /tmp
  int stub_count = 0;
  // Mounts a run was shown and the next is not, moved out of the root into
  // the stash (a tmpfs outside the root, where no run can reach) rather
  // than unmounted: an unmount waits for the kernel's readers, the largest
  // cost of a run whose worker alternates programs. A later run shown the
  // same path gets the mount moved back.
  char stash_at[16] = {};
  int stash_fd = -1;  // -1: no stash, mounts are unmounted
  char stashed[kMaxStash][PATH_MAX] = {};  // their paths in the root; "" for a free slot
  bool stashed_dir[kMaxStash] = {};
  dev_t stashed_dev[kMaxStash] = {};
  ino_t stashed_ino[kMaxStash] = {};
  int stash_next = 0;  // the slot to reuse when all are taken
  int graveyard = -1;  // the graveyard (O_PATH); -1: none
  int graves = 0;      // mounts moved there since it was made
} root;

int root_open_tree(const char* path, unsigned flags) {
  return static_cast<int>(
      syscall(SYS_open_tree, AT_FDCWD, path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | flags));
}

bool root_setattr(int fd, unsigned at_flags, std::uint64_t set, std::uint64_t clear) {
  mount_attr attr{};
  attr.attr_set = set;
  attr.attr_clr = clear;
  return syscall(SYS_mount_setattr, fd, "", AT_EMPTY_PATH | at_flags, &attr, sizeof attr) == 0;
}

// The root's own mount is read-only while a run lives in it; only the
// launcher makes it writable, between runs, to add or take away mount points.
bool root_writable(bool writable) {
  return writable ? root_setattr(root.fd, 0, 0, MOUNT_ATTR_RDONLY)
                  : root_setattr(root.fd, 0, MOUNT_ATTR_RDONLY, 0);
}

// Makes `name` in the run's /tmp a stub (see kStubOptions), unless this run
// made it already. 0 or the errno.
int root_stub(int tmp, const char* name) {
  struct stat st{};
  if (fstatat(tmp, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return S_ISDIR(st.st_mode) ? 0 : EEXIST;
  if (root.stub_count == kMaxStubs) return E2BIG;
  if (mkdirat(tmp, name, 0755) != 0) return errno;
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/tmp/%s", root.at, name);
  if (mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, kStubOptions) != 0) return errno;
  int fd = open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  root.stubs[root.stub_count++] = fd;
  return 0;
}

// The folder that will hold `rel` (a path inside the root, without a
// leading slash), made where missing, never through a link: an O_PATH
// descriptor, and *leaf the last name; -1 with errno.
// True when each name of `rel` is a plain one (not empty, ".", ".." or
// longer than a name may be).
bool plain_names(const char* rel) {
  for (const char* p = rel;;) {
    const char* slash = strchr(p, '/');
    std::size_t n = slash ? static_cast<std::size_t>(slash - p) : strlen(p);
    if (n == 0 || n > NAME_MAX || (p[0] == '.' && (n == 1 || (n == 2 && p[1] == '.')))) return false;
    if (!slash) return true;
    p = slash + 1;
  }
}

// The folder of `rel` when all the folders leading to it are in the root
// already (a program shown again after another's run): one lookup, never
// through a link nor out of the root. -1 when one is missing.
int root_existing_parent(const char* rel, const char** leaf) {
  const char* slash = strrchr(rel, '/');
  char dir[PATH_MAX];
  std::size_t n = slash ? static_cast<std::size_t>(slash - rel) : 0;
  if (n == 0 || n >= sizeof dir || !plain_names(rel)) return -1;
  memcpy(dir, rel, n);
  dir[n] = '\0';
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  int fd = static_cast<int>(syscall(SYS_openat2, root.fd, dir, &how, sizeof how));
  if (fd >= 0) *leaf = slash + 1;
  return fd;
}

int root_parent_of(const char* rel, const char** leaf) {
  bool in_tmp = strncmp(rel, "tmp/", 4) == 0;
  // Below /tmp the folders are made by each run (stubs): never taken as found.
  if (!in_tmp) {
    int found = root_existing_parent(rel, leaf);
    if (found >= 0) return found;
  }
  int fd = fcntl(root.fd, F_DUPFD_CLOEXEC, 0);
  int depth = 0;
  for (const char* p = rel; fd >= 0; ++depth) {
    const char* slash = strchr(p, '/');
    std::size_t n = slash ? static_cast<std::size_t>(slash - p) : strlen(p);
    char part[NAME_MAX + 1];
    if (n == 0 || n > NAME_MAX) break;
    memcpy(part, p, n);
    part[n] = '\0';
    if (strcmp(part, ".") == 0 || strcmp(part, "..") == 0) break;
    if (!slash) {
      *leaf = p;
      return fd;
    }
    int made = in_tmp && depth == 1 ? root_stub(fd, part)
               : mkdirat(fd, part, 0755) == 0 || errno == EEXIST ? 0
                                                                 : errno;
    if (made != 0) {
      close(fd);
      errno = made;
      return -1;
    }
    int next = openat(fd, part, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(fd);
    fd = next;
    p = slash + 1;
  }
  if (fd >= 0) close(fd);
  errno = EINVAL;
  return -1;
}

// An empty folder or file to mount on; 0 or the errno.
int root_mount_point(int parent, const char* leaf, bool dir) {
  struct stat st{};
  if (fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0)
    return (dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) ? 0 : EEXIST;
  int rc = dir ? mkdirat(parent, leaf, 0755) : mknodat(parent, leaf, S_IFREG | 0644, 0);
  return rc == 0 ? 0 : errno;
}

enum Access { kReadOnly, kWritable, kDevice, kProc };

// Mounts a clone of `from` (a path of the launcher's view, followed through
// links) at `rel` in the root. 0 or the errno; *tree_out, when given, keeps
// the mount's descriptor.
int root_place(const char* from, const char* rel, Access access, bool record, int* tree_out = nullptr) {
  struct stat st{};
  if (stat(from, &st) != 0) return errno;
  bool dir = S_ISDIR(st.st_mode);
  if (!dir && !S_ISREG(st.st_mode) && !(access == kDevice && S_ISCHR(st.st_mode))) return EINVAL;
  if (record && root.count == kMaxRunMounts) return E2BIG;
  int tree = root_open_tree(from, dir && access != kWritable ? AT_RECURSIVE : 0);
  if (tree < 0) return errno;
  std::uint64_t set = MOUNT_ATTR_NOSUID, clear = 0;
  if (access == kReadOnly) set |= MOUNT_ATTR_RDONLY | MOUNT_ATTR_NODEV;
  if (access == kWritable) {
    set |= MOUNT_ATTR_NODEV;
    clear |= MOUNT_ATTR_RDONLY;
  }
  if (access == kDevice || access == kProc) set |= MOUNT_ATTR_NOEXEC;
  if (access == kProc) set |= MOUNT_ATTR_NODEV;
  int why = root_setattr(tree, dir ? AT_RECURSIVE : 0, set, clear) ? 0 : errno;
  const char* leaf = nullptr;
  int parent = why == 0 ? root_parent_of(rel, &leaf) : -1;
  if (why == 0 && parent < 0) why = errno;
  if (why == 0) why = root_mount_point(parent, leaf, dir);
  if (why == 0 &&
      syscall(SYS_move_mount, tree, "", parent, leaf, MOVE_MOUNT_F_EMPTY_PATH) != 0)
    why = errno;
  if (parent >= 0) close(parent);
  if (why == 0 && record) {
    snprintf(root.mounts[root.count], PATH_MAX, "%s", rel);
    root.mount_is_dir[root.count] = dir;
    root.mount_writable[root.count] = access == kWritable;
    root.mount_dev[root.count] = st.st_dev;
    root.mount_ino[root.count] = st.st_ino;
    root.wanted[root.count++] = true;
  }
  if (why == 0 && tree_out) *tree_out = tree;
  else close(tree);
  return why;
}

// A host entry as the host has it: a link stays a link, anything else is
// mounted read-only. An entry the host lacks is left out.
int root_copy_entry(const char* from, const char* rel) {
  struct stat st{};
  if (lstat(from, &st) != 0) return 0;
  if (!S_ISLNK(st.st_mode)) return root_place(from, rel, kReadOnly, false);
  char target[PATH_MAX];
  ssize_t n = readlink(from, target, sizeof target - 1);
  if (n < 0) return errno;
  target[n] = '\0';
  return symlinkat(target, root.fd, rel) == 0 ? 0 : errno;
}

int root_write_file(const char* rel, const char* text) {
  int fd = openat(root.fd, rel, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno;
  ssize_t n = static_cast<ssize_t>(strlen(text));
  bool ok = write(fd, text, static_cast<std::size_t>(n)) == n;
  return close(fd) == 0 && ok ? 0 : EIO;
}

// A minimal /etc: the run's one user and group, localhost, and what the
// runtimes read (kEtcEntries); no shadow, no host configuration beyond that.
int root_build_etc() {
  if (mkdirat(root.fd, "etc", 0755) != 0) return errno;
  char passwd[256], group[256];
  unsigned uid = getuid(), gid = getgid();
  snprintf(passwd, sizeof passwd,
           "root:x:0:0:root:/root:/usr/sbin/nologin\nrun:x:%u:%u:run:/tmp:/bin/sh\n"
           "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n",
           uid, gid);
  snprintf(group, sizeof group, "root:x:0:\nrun:x:%u:\nnogroup:x:65534:\n", gid);
  int why = root_write_file("etc/passwd", passwd);
  if (why == 0) why = root_write_file("etc/group", group);
  if (why == 0) why = root_write_file("etc/hosts", "127.0.0.1 localhost\n::1 localhost\n");
  char from[PATH_MAX], rel[PATH_MAX];
  for (const char* name : kEtcEntries) {
    snprintf(from, sizeof from, "/etc/%s", name);
    snprintf(rel, sizeof rel, "etc/%s", name);
    if (why == 0) why = root_copy_entry(from, rel);
  }
  DIR* etc = opendir("/etc");
  while (etc && why == 0) {
    dirent* e = readdir(etc);
    if (!e) break;
    bool wanted = false;
    for (const char* prefix : kEtcPrefixes) wanted = wanted || strncmp(e->d_name, prefix, strlen(prefix)) == 0;
    if (!wanted) continue;
    snprintf(from, sizeof from, "/etc/%s", e->d_name);
    snprintf(rel, sizeof rel, "etc/%s", e->d_name);
    why = root_copy_entry(from, rel);
  }
  if (etc) closedir(etc);
  return why;
}

// /dev with only the four harmless devices, and the links to a process's
// own descriptors.
int root_build_dev() {
  if (mkdirat(root.fd, "dev", 0755) != 0) return errno;
  char from[64], rel[64];
  for (const char* name : kDevices) {
    snprintf(from, sizeof from, "/dev/%s", name);
    snprintf(rel, sizeof rel, "dev/%s", name);
    if (int why = root_place(from, rel, kDevice, false); why != 0) return why;
  }
  const char* links[][2] = {{"/proc/self/fd", "dev/fd"},
                            {"/proc/self/fd/0", "dev/stdin"},
                            {"/proc/self/fd/1", "dev/stdout"},
                            {"/proc/self/fd/2", "dev/stderr"}};
  for (const auto& link : links)
    if (symlinkat(link[0], root.fd, link[1]) != 0) return errno;
  return 0;
}

// The options of the run's /tmp: its cap, or kRunTmpOptions.
void root_tmp_options(char* out, std::size_t n, bool with_mode) {
  if (root.tmp_bytes == 0) snprintf(out, n, "%s", kRunTmpOptions);
  else
    snprintf(out, n, "size=%llu,nr_inodes=%u%s", static_cast<unsigned long long>(root.tmp_bytes),
             root.tmp_files, with_mode ? ",mode=1777" : "");
}

// A fresh graveyard (see kGraveyard); without one, dropped mounts are
// unmounted at once.
void root_make_graveyard() {
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", root.at, kGraveyard);
  root.graves = 0;
  if (mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, kGraveyardOptions) != 0) return;
  root.graveyard = open(path, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (root.graveyard >= 0 && root_setattr(root.graveyard, 0, MOUNT_ATTR_RDONLY, 0)) return;
  if (root.graveyard >= 0) close(root.graveyard);
  root.graveyard = -1;
  umount2(path, MNT_DETACH);
}

// Takes the mount at `path` (in the launcher's view) out of the root: moved
// to the graveyard, or else unmounted.
void root_drop_mount(const char* path, bool dir) {
  if (root.graveyard >= 0 && root.graves < kMaxGraves && root_setattr(root.graveyard, 0, 0, MOUNT_ATTR_RDONLY)) {
    char name[16];
    snprintf(name, sizeof name, "%d", root.graves);
    bool moved = root_mount_point(root.graveyard, name, dir) == 0 &&
                 syscall(SYS_move_mount, AT_FDCWD, path, root.graveyard, name, 0) == 0;
    bool closed = root_setattr(root.graveyard, 0, MOUNT_ATTR_RDONLY, 0);
    if (moved) ++root.graves;
    if (!closed) {  // a graveyard a run could write in is none
      close(root.graveyard);
      root.graveyard = -1;
      root.graves = kGraveyardFlush;
    }
    if (moved) return;
  }
  umount2(path, MNT_DETACH | UMOUNT_NOFOLLOW);
}

// Unmounts a full graveyard, with all it holds, and makes a fresh one.
void root_flush_graveyard() {
  if (root.graves < kGraveyardFlush) return;
  if (root.graveyard >= 0) close(root.graveyard);
  root.graveyard = -1;
  char path[PATH_MAX];
  snprintf(path, sizeof path, "%s/%s", root.at, kGraveyard);
  if (umount2(path, MNT_DETACH) == 0) root_make_graveyard();
}

bool root_mount_tmp() {
  char path[64], options[96];
  snprintf(path, sizeof path, "%s/tmp", root.at);
  root_tmp_options(options, sizeof options, true);
  return mount("tmpfs", path, "tmpfs", MS_NOSUID | MS_NODEV, options) == 0;
}

// True when `path` (absolute) is `folder` or lies below it.
bool below(const char* path, const char* folder, std::size_t n) {
  return strncmp(path, folder, n) == 0 && (path[n] == '\0' || path[n] == '/');
}

// Whether a path the run is shown needs a mount of its own: not the root,
// not in the run's folder, not already there (the system folders), never
// the host's /etc, /dev, /proc, /sys or whatever lies where the root is.
bool needs_mount(const char* path, const char* cwd) {
  if (path[0] != '/' || path[1] == '\0') return false;
  if (cwd[0] != '\0' && below(path, cwd, strlen(cwd))) return false;
  if (below(path, root.at, strlen(root.at))) return false;
  char top[NAME_MAX + 2];
  const char* slash = strchr(path + 1, '/');
  std::size_t n = slash ? static_cast<std::size_t>(slash - path - 1) : strlen(path + 1);
  if (n > NAME_MAX) return true;
  memcpy(top, path + 1, n);
  top[n] = '\0';
  for (const char* name : kSystemFolders)
    if (strcmp(top, name) == 0) return false;
  for (const char* name : kNeverShown)
    if (strcmp(top, name) == 0) return false;
  return true;
}

}  // namespace

int build_run_root() {
  for (const char* place : kRootPlaces) {
    struct stat st{};
    if (stat(place, &st) == 0 && S_ISDIR(st.st_mode)) {
      snprintf(root.at, sizeof root.at, "%s", place);
      break;
    }
  }
  if (root.at[0] == '\0') return ENOENT;
  if (mount("tmpfs", root.at, "tmpfs", MS_NOSUID | MS_NODEV, kRootOptions) != 0) return errno;
  // The stash, at the next of those folders (without one, mounts are unmounted).
  for (const char* place : kRootPlaces) {
    struct stat st{};
    if (strcmp(place, root.at) == 0 || stat(place, &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (mount("tmpfs", place, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, kStashOptions) == 0) {
      snprintf(root.stash_at, sizeof root.stash_at, "%s", place);
      root.stash_fd = open(place, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    break;
  }
  root.fd = open(root.at, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root.fd < 0) return errno;
  char from[64];
  for (const char* name : kSystemFolders) {
    snprintf(from, sizeof from, "/%s", name);
    if (int why = root_copy_entry(from, name); why != 0) return why;
  }
  if (int why = root_build_etc(); why != 0) return why;
  if (int why = root_build_dev(); why != 0) return why;
  if (int why = root_place("/proc", "proc", kProc, false); why != 0) return why;
  if (mkdirat(root.fd, "tmp", 01777) != 0 || !root_mount_tmp()) return errno;
  if (mkdirat(root.fd, kGraveyard, 0) == 0) root_make_graveyard();
  return root_writable(false) ? 0 : errno;
}

namespace {

// The kept mount of `rel` that is still what it was; -1 when there is none
// (a changed one is dropped).
int root_kept(const char* rel, const char* from, bool writable, bool capped = false) {
  for (int i = 0; i < root.count; ++i) {
    if (strcmp(root.mounts[i], rel) != 0) continue;
    struct stat st{};
    if (root.mount_writable[i] == writable && root.mount_capped[i] == capped && stat(from, &st) == 0 &&
        st.st_dev == root.mount_dev[i] && st.st_ino == root.mount_ino[i])
      return i;
    return -1;
  }
  return -1;
}

void root_move_record(int to, int from) {
  memcpy(root.mounts[to], root.mounts[from], sizeof root.mounts[from]);
  root.mount_is_dir[to] = root.mount_is_dir[from];
  root.mount_writable[to] = root.mount_writable[from];
  root.mount_capped[to] = root.mount_capped[from];
  root.mount_dev[to] = root.mount_dev[from];
  root.mount_ino[to] = root.mount_ino[from];
}

// A slot's name in the stash.
void stash_name(int slot, char (&name)[16]) { snprintf(name, sizeof name, "s%d", slot); }

void unmount_stashed(int slot) {
  char name[16], path[64];
  stash_name(slot, name);
  snprintf(path, sizeof path, "%s/%s", root.stash_at, name);
  root_drop_mount(path, root.stashed_dir[slot]);
  root.stashed[slot][0] = '\0';
}

// Moves the kept mount `i` out of the root into the stash; false when it
// cannot be (then it is to be unmounted).
bool root_stash(int i) {
  if (root.stash_fd < 0) return false;
  int slot = -1;
  for (int k = 0; k < kMaxStash && slot < 0; ++k)
    if (root.stashed[k][0] == '\0') slot = k;
  if (slot < 0) {  // all taken: the oldest goes for good
    slot = root.stash_next;
    root.stash_next = (root.stash_next + 1) % kMaxStash;
    unmount_stashed(slot);
  }
  char name[16];
  stash_name(slot, name);
  if (root_mount_point(root.stash_fd, name, root.mount_is_dir[i]) != 0) return false;
  char from[PATH_MAX + 16];
  snprintf(from, sizeof from, "%s/%s", root.at, root.mounts[i]);
  if (syscall(SYS_move_mount, AT_FDCWD, from, root.stash_fd, name, 0) != 0) return false;
  memcpy(root.stashed[slot], root.mounts[i], sizeof root.mounts[i]);
  root.stashed_dir[slot] = root.mount_is_dir[i];
  root.stashed_dev[slot] = root.mount_dev[i];
  root.stashed_ino[slot] = root.mount_ino[i];
  return true;
}

// Moves a stashed mount of `from` back to `rel` in the root when it is
// still what `from` is (a changed one is unmounted): 0 when it is there
// again, recorded, else ENOENT or the errno.
int root_unstash(const char* from, const char* rel) {
  for (int k = 0; k < kMaxStash && root.stash_fd >= 0; ++k) {
    if (strcmp(root.stashed[k], rel) != 0) continue;
    struct stat st{};
    bool same = stat(from, &st) == 0 && st.st_dev == root.stashed_dev[k] && st.st_ino == root.stashed_ino[k] &&
                root.count < kMaxRunMounts;
    if (!same) {
      unmount_stashed(k);
      return ENOENT;
    }
    char name[16];
    stash_name(k, name);
    const char* leaf = nullptr;
    int parent = root_parent_of(rel, &leaf);
    int why = parent < 0 ? errno : root_mount_point(parent, leaf, root.stashed_dir[k]);
    if (why == 0 && syscall(SYS_move_mount, root.stash_fd, name, parent, leaf, 0) != 0) why = errno;
    if (parent >= 0) close(parent);
    if (why != 0) {
      unmount_stashed(k);
      return why;
    }
    root.stashed[k][0] = '\0';
    snprintf(root.mounts[root.count], PATH_MAX, "%s", rel);
    root.mount_is_dir[root.count] = root.stashed_dir[k];
    root.mount_writable[root.count] = false;
    root.mount_capped[root.count] = false;
    root.mount_dev[root.count] = st.st_dev;
    root.mount_ino[root.count] = st.st_ino;
    root.wanted[root.count++] = true;
    return 0;
  }
  return ENOENT;
}

// Unmounts the kept mounts the coming run is not given (one shown
// read-only is stashed instead), and removes their mount points.
void root_drop_unwanted() {
  char path[PATH_MAX + 16];
  int kept = 0;
  for (int i = 0; i < root.count; ++i) {
    if (!root.wanted[i]) {
      if (root.mount_writable[i] && root.cwd >= 0) {
        close(root.cwd);
        root.cwd = -1;
      }
      snprintf(path, sizeof path, "%s/%s", root.at, root.mounts[i]);
      bool stashed = !root.mount_writable[i] && root_stash(i);
      if (!stashed) root_drop_mount(path, root.mount_is_dir[i]);
      unlinkat(root.fd, root.mounts[i], root.mount_is_dir[i] ? AT_REMOVEDIR : 0);
      continue;
    }
    if (kept != i) root_move_record(kept, i);
    root.wanted[kept++] = false;
  }
  root.count = kept;
}

// Lets go of everything below /tmp: it went with it.
void root_forget_tmp() {
  int kept = 0;
  for (int i = 0; i < root.count; ++i) {
    if (below(root.mounts[i], "tmp", 3)) {
      if (root.mount_writable[i] && root.cwd >= 0) {
        close(root.cwd);
        root.cwd = -1;
      }
      continue;
    }
    if (kept != i) root_move_record(kept, i);
    ++kept;
  }
  root.count = kept;
  for (int i = 0; i < root.stub_count; ++i) close(root.stubs[i]);
  root.stub_count = 0;
}

bool root_stubs_writable(bool writable) {
  bool ok = true;
  for (int i = 0; i < root.stub_count; ++i)
    ok &= writable ? root_setattr(root.stubs[i], 0, 0, MOUNT_ATTR_RDONLY)
                   : root_setattr(root.stubs[i], 0, MOUNT_ATTR_RDONLY, 0);
  return ok;
}

bool same_stat_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Unmounts the run's folder bound from the capped /tmp where it lies
// outside /tmp (a TMPDIR elsewhere): it would keep the old /tmp alive.
void root_drop_capped_binds() {
  for (int i = 0; i < root.count; ++i)
    if (root.mount_capped[i] && !below(root.mounts[i], "tmp", 3)) root.wanted[i] = false;
    else root.wanted[i] = true;
  root_drop_unwanted();
}

// Gives the root a fresh /tmp: what was below the old one goes with it.
bool root_renew_tmp() {
  char path[PATH_MAX + 16];
  snprintf(path, sizeof path, "%s/tmp", root.at);
  root_drop_capped_binds();
  root_forget_tmp();
  root.capped = root.copied_in = root.renew_tmp = root.cap_reached = false;
  return umount2(path, MNT_DETACH) == 0 && root_mount_tmp();
}

// /tmp with the cap of this run: remounted with it when it changed, or made
// anew where it cannot be (it holds more). 0 or the errno.
int root_size_tmp(std::uint64_t bytes, std::uint32_t files) {
  if (bytes == root.tmp_bytes && files == root.tmp_files) return 0;
  root.tmp_bytes = bytes;
  root.tmp_files = files;
  char path[64], options[96];
  snprintf(path, sizeof path, "%s/tmp", root.at);
  root_tmp_options(options, sizeof options, false);
  if (mount("tmpfs", path, nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options) == 0) return 0;
  return root_renew_tmp() ? 0 : errno;
}

// ---- Copies between the host's folder and the capped one -------------

struct TreeSize {
  std::uint64_t bytes = 0;
  std::uint32_t entries = 0;
};

// Calls `each(name, stat)` for every entry of the folder `dir` but . and ..;
// false when it cannot be read.
template <class Each>
bool each_entry(int dir, Each each) {
  int fd = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  alignas(8) char buf[4096];
  long got;
  bool ok = true;
  while (ok && (got = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
    for (long at = 0; at < got;) {
      struct Dirent64 {
        ino64_t d_ino;
        off64_t d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[1];
      };
      auto* e = reinterpret_cast<Dirent64*>(buf + at);
      at += e->d_reclen;
      if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
      struct stat st{};
      if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      ok = each(fd, e->d_name, st);
    }
  }
  close(fd);
  return ok;
}

int open_folder_at(int dir, const char* name) {
  return openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// What a folder holds, in pages of its files and in entries.
void tree_size(int dir, int depth, TreeSize* size) {
  each_entry(dir, [&](int fd, const char* name, const struct stat& st) {
    ++size->entries;
    if (S_ISREG(st.st_mode)) size->bytes += (static_cast<std::uint64_t>(st.st_size) + 4095) / 4096 * 4096;
    if (S_ISDIR(st.st_mode) && depth < kMostCopyDepth) {
      int sub = open_folder_at(fd, name);
      if (sub >= 0) {
        tree_size(sub, depth + 1, size);
        close(sub);
      }
    }
    return true;
  });
}

bool copy_file_at(int from_dir, int to_dir, const char* name, const struct stat& st) {
  int in = openat(from_dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return false;
  int out = openat(to_dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
  bool ok = out >= 0;
  for (off_t left = st.st_size; ok && left > 0;) {
    ssize_t n = sendfile(out, in, nullptr, static_cast<std::size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // shorter than it was: what there is
    left -= n;
  }
  if (out >= 0) ok = close(out) == 0 && ok;
  close(in);
  return ok;
}

// Copies what the folder `from` holds into `to`: folders, regular files and
// links (nothing else: no device, FIFO or socket). False on a failure.
bool copy_tree(int from, int to, int depth) {
  return each_entry(from, [&](int fd, const char* name, const struct stat& st) {
    if (S_ISREG(st.st_mode)) return copy_file_at(fd, to, name, st);
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      ssize_t n = readlinkat(fd, name, target, sizeof target - 1);
      if (n < 0) return false;
      target[n] = '\0';
      return symlinkat(target, to, name) == 0;
    }
    if (!S_ISDIR(st.st_mode) || depth >= kMostCopyDepth) return true;
    if (mkdirat(to, name, 0700) != 0) return false;
    int sub_from = open_folder_at(fd, name), sub_to = open_folder_at(to, name);
    bool ok = sub_from >= 0 && sub_to >= 0 && copy_tree(sub_from, sub_to, depth + 1) &&
              fchmod(sub_to, st.st_mode & 0777) == 0;
    if (sub_from >= 0) close(sub_from);
    if (sub_to >= 0) close(sub_to);
    return ok;
  });
}

// Removes everything in the folder `dir`.
bool empty_tree(int dir, int depth) {
  return each_entry(dir, [&](int fd, const char* name, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kMostCopyDepth) return false;
      int sub = open_folder_at(fd, name);
      bool ok = sub >= 0 && empty_tree(sub, depth + 1);
      if (sub >= 0) close(sub);
      return ok && unlinkat(fd, name, AT_REMOVEDIR) == 0;
    }
    return unlinkat(fd, name, 0) == 0;
  });
}

// The host's folder at `path`, writable (the launcher's own view of the
// host is read-only): a clone of its mount, made writable. -1 with errno.
int open_host_folder_writable(const char* path) {
  int tree = root_open_tree(path, 0);
  if (tree < 0) return -1;
  if (!root_setattr(tree, 0, 0, MOUNT_ATTR_RDONLY)) {
    close(tree);
    return -1;
  }
  return tree;
}

int open_run_folder() {
  char path[64];
  snprintf(path, sizeof path, "%s/tmp/%s", root.at, kRunFolderName);
  return open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

namespace {

// Sizes /tmp for a run's cap, counting what its host folder holds (copied
// in), and makes its folder there. 0 or the errno.
int root_prepare_cap(const char* cwd, const RootWrites& writes) {
  bool capped = writes.bytes > 0 && cwd[0] != '\0';
  TreeSize held;
  int host = capped ? open(cwd, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (capped && host < 0) return errno;
  if (host >= 0) tree_size(host, 0, &held);
  int why = writes.bytes == 0 ? root_size_tmp(0, 0)
                              : root_size_tmp(writes.bytes + held.bytes, writes.files + kCapOwnInodes + held.entries);
  root.capped = capped;
  root.copied_in = false;
  if (why == 0 && capped) {
    char tmp[64];
    snprintf(tmp, sizeof tmp, "%s/tmp", root.at);
    int tmp_fd = open(tmp, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tmp_fd < 0 || (mkdirat(tmp_fd, kRunFolderName, 0700) != 0 && errno != EEXIST)) why = errno;
    if (tmp_fd >= 0) close(tmp_fd);
  }
  root.copy_blocks = root.copy_inodes = 0;
  if (why == 0 && held.entries > 0) {
    int run = open_run_folder();
    root.copied_in = true;
    struct statfs before{}, after{};
    if (run < 0 || fstatfs(run, &before) != 0 || !copy_tree(host, run, 0) || fstatfs(run, &after) != 0)
      why = errno ? errno : EIO;
    // What the copy took, given back when the folder is emptied.
    root.copy_blocks = before.f_bfree - after.f_bfree;
    root.copy_inodes = before.f_ffree - after.f_ffree;
    if (run >= 0) close(run);
  }
  if (host >= 0) close(host);
  if (capped) snprintf(root.host_cwd, sizeof root.host_cwd, "%s", cwd);
  return why;
}

}  // namespace

// The mounts of a run that is not given exactly the last one's: the
// unwanted ones go (stashed or dropped), the missing ones come, the root
// (and the stubs below /tmp, only when a mount there comes or goes: most
// runs change only their program, outside /tmp) writable meanwhile.
// `kept_shown[i]`: shown[i] has its mount already. 0 or the errno.
int root_remount(const char* cwd, const char* cwd_from, bool capped, int cwd_kept, char* const* shown, int count,
                 const bool* kept_shown) {
  auto in_tmp = [](const char* rel) { return strncmp(rel, "tmp/", 4) == 0; };
  auto kept = [&](int i) { return i < kMaxShownKept && kept_shown[i]; };
  bool touches_tmp = cwd[0] != '\0' && cwd_kept < 0 && in_tmp(cwd + 1);
  for (int i = 0; i < root.count; ++i) touches_tmp |= !root.wanted[i] && in_tmp(root.mounts[i]);
  for (int i = 0; i < count; ++i) touches_tmp |= needs_mount(shown[i], cwd) && !kept(i) && in_tmp(shown[i] + 1);
  // Writable first, so that what goes leaves no name behind.
  if (!root_writable(true) || (touches_tmp && !root_stubs_writable(true))) return errno;
  root_drop_unwanted();
  int why = 0;
  for (int i = 0; i < count && why == 0; ++i) {
    if (!needs_mount(shown[i], cwd) || kept(i) || root_kept(shown[i] + 1, shown[i], false) >= 0) continue;
    if (root_unstash(shown[i], shown[i] + 1) == 0) continue;
    why = root_place(shown[i], shown[i] + 1, kReadOnly, true);
    if (why == ENOENT) why = 0;  // gone since crosscheck looked: nothing to show
  }
  if (why == 0 && cwd[0] != '\0' && cwd_kept < 0) {
    if (cwd[0] != '/' || !needs_mount(cwd, "")) why = EINVAL;
    else why = root_place(cwd_from, cwd + 1, kWritable, true, &root.cwd);
    if (why == 0) root.mount_capped[root.count - 1] = capped;
  }
  if (touches_tmp && !root_stubs_writable(false) && why == 0) why = errno;
  if (!root_writable(false) && why == 0) why = errno;
  return why;
}

int prepare_run_root(const char* cwd, char* const* shown, int count, const RootWrites& writes, int* root_fd,
                     int* cwd_fd) {
  if (writes.first_of_run) {
    if (int why = root_prepare_cap(cwd, writes); why != 0) {
      root_renew_tmp();
      return why;
    }
  }
  bool capped = root.capped;
  char run_folder[64];
  snprintf(run_folder, sizeof run_folder, "%s/tmp/%s", root.at, kRunFolderName);
  const char* cwd_from = capped ? run_folder : cwd;
  // Which kept mounts this run is given again.
  for (int i = 0; i < root.count; ++i) root.wanted[i] = false;
  // The folder goes on top of what the run is shown (a build cache inside
  // the source's folder): below a shown folder it is mounted anew each run.
  bool cwd_below_shown = false;
  bool all_kept = true;  // nothing to mount, drop or move: the root stays read-only
  bool kept_shown[kMaxShownKept] = {};
  for (int i = 0; i < count; ++i) {
    if (!needs_mount(shown[i], cwd)) continue;
    cwd_below_shown |= cwd[0] != '\0' && below(cwd, shown[i], strlen(shown[i]));
    int k = root_kept(shown[i] + 1, shown[i], false);
    if (k >= 0) root.wanted[k] = true;
    if (i < kMaxShownKept) kept_shown[i] = k >= 0;
    all_kept = all_kept && k >= 0;
  }
  int cwd_kept = cwd[0] != '\0' && !cwd_below_shown ? root_kept(cwd + 1, cwd_from, true, capped) : -1;
  if (cwd_kept >= 0) root.wanted[cwd_kept] = true;
  all_kept = all_kept && (cwd[0] == '\0' || cwd_kept >= 0);
  for (int i = 0; i < root.count && all_kept; ++i) all_kept = root.wanted[i];
  int why = all_kept ? 0 : root_remount(cwd, cwd_from, capped, cwd_kept, shown, count, kept_shown);
  char tmp[64];
  snprintf(tmp, sizeof tmp, "%s/tmp", root.at);
  if (why == 0 && stat(tmp, &root.tmp_after_prepare) != 0) why = errno;
  if (why == 0 && capped && stat(run_folder, &root.run_after_prepare) != 0) why = errno;
  struct statfs fs{};
  if (why == 0 && capped && statfs(tmp, &fs) != 0) why = errno;
  root.free_blocks_empty = fs.f_bfree + root.copy_blocks;
  root.free_inodes_empty = fs.f_ffree + root.copy_inodes;
  if (why != 0) {
    // Nothing half made stays below /tmp; the next run drops the rest.
    root_renew_tmp();
    return why;
  }
  *root_fd = root.fd;
  *cwd_fd = cwd[0] != '\0' ? root.cwd : -1;
  return 0;
}

const char* run_root_place() { return root.at; }

bool return_run_writes() {
  if (!root.capped) return false;
  char tmp[64], run_folder[64];
  snprintf(tmp, sizeof tmp, "%s/tmp", root.at);
  snprintf(run_folder, sizeof run_folder, "%s/tmp/%s", root.at, kRunFolderName);
  struct statfs fs{};
  bool reached = statfs(tmp, &fs) == 0 && (fs.f_bfree == 0 || fs.f_ffree == 0);
  root.cap_reached = reached;
  struct stat now{};
  bool changed = root.copied_in || stat(run_folder, &now) != 0 ||
                 !same_stat_time(now.st_mtim, root.run_after_prepare.st_mtim) ||
                 !same_stat_time(now.st_ctim, root.run_after_prepare.st_ctim);
  root.renew_tmp = changed || reached;
  if (!changed) return reached;
  // The host's folder becomes what the run left: emptied, then filled.
  int host = open_host_folder_writable(root.host_cwd);
  int run = open_run_folder();
  if (host >= 0 && run >= 0 && empty_tree(host, 0)) copy_tree(run, host, 0);
  if (host >= 0) close(host);
  if (run >= 0) close(run);
  return reached;
}

// A capped run that wrote only in its folder (the top of /tmp is as the run
// found it, the cap not reached), once what it left is back on the host:
// the folder is emptied where it is, and kept when that gives /tmp back as
// it was before the run (every block and inode free again, the folder's
// mode as made, no extended attribute on it). Making /tmp anew instead
// unmounts the folders below it, and the next run mounts them again: for an
// interactive run, whose folder always holds the judge's files, that was
// most of a run's cost. False when /tmp must be made anew.
bool root_empty_run_folder(const struct stat& tmp_now) {
  if (!root.capped || !same_stat_time(tmp_now.st_mtim, root.tmp_after_prepare.st_mtim) ||
      !same_stat_time(tmp_now.st_ctim, root.tmp_after_prepare.st_ctim))
    return false;
  int run = open_run_folder();
  if (run < 0) return false;
  struct stat st{};
  struct statfs fs{};
  bool as_before = empty_tree(run, 0) && fstat(run, &st) == 0 && (st.st_mode & 07777) == 0700 &&
                   flistxattr(run, nullptr, 0) == 0 && fstatfs(run, &fs) == 0 &&
                   fs.f_bfree == root.free_blocks_empty && fs.f_ffree == root.free_inodes_empty;
  close(run);
  if (as_before) root.copied_in = root.renew_tmp = false;
  return as_before;
}

bool clear_run_root() {
  root_flush_graveyard();
  // A run that wrote in /tmp (only its top folder is writable), or in its
  // capped folder, leaves a fresh one for the next run (or its folder
  // emptied, as above); the mounts stay for the next run.
  char path[64];
  snprintf(path, sizeof path, "%s/tmp", root.at);
  struct stat now{};
  if (stat(path, &now) != 0) return root_renew_tmp();
  if (!root.renew_tmp && !root.copied_in && same_stat_time(now.st_mtim, root.tmp_after_prepare.st_mtim) &&
      same_stat_time(now.st_ctim, root.tmp_after_prepare.st_ctim))
    return true;
  if (!root.cap_reached && root_empty_run_folder(now)) return true;
  return root_renew_tmp();
}

}  // namespace crosscheck
