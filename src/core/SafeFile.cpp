#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace daloro::SafeFile {

namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
// Attempts at a fresh temporary name before giving up (each collision is one in 2^64).
constexpr int kTemporaryNameAttempts = 8;

Failure<FileError> systemError(int code)
{
    return fail(FileError{FileError::Kind::system, code});
}

Failure<FileError> problem(FileError::Kind kind)
{
    return fail(FileError{kind, 0});
}

// Closes a descriptor when it goes out of scope, unless it was closed (and checked) already.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    [[nodiscard]] int get() const { return m_fd; }
    [[nodiscard]] bool valid() const { return m_fd >= 0; }
    // Closes now and reports whether the close succeeded (a deferred write error shows here).
    [[nodiscard]] bool close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// The kind of what already stands at `name` in the folder, when anything does.
Result<void, FileError> checkTarget(int folder, const QByteArray &name)
{
    struct stat info
    {
    };
    if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return systemError(errno);
    }
    if (S_ISLNK(info.st_mode))
        return problem(FileError::Kind::link);
    if (!S_ISREG(info.st_mode))
        return problem(FileError::Kind::notRegular);
    return {};
}

// Makes `fd` mode 0600 and writes `bytes` into it unbuffered, then syncs it: a full disk or a size
// limit is seen here and never turns into an empty file renamed over a good one.
Result<void, FileError> fillAndSync(int fd, QByteArrayView bytes)
{
    if (::fchmod(fd, kFileMode) != 0)
        return systemError(errno);
    return writeAndSync(fd, bytes);
}

QByteArray temporaryName(const QByteArray &name)
{
    return '.' + name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
}

// Whether openat() with O_TMPFILE failed because the kernel or the file system has no unnamed files.
bool noUnnamedFiles(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// Links the unnamed file `fd` into `folder` under a fresh temporary name of `name`: through its
// /proc link, or where /proc is missing by the descriptor itself (which needs a privilege most
// users lack). None when neither works, for the caller to write a named file instead.
Result<std::optional<QByteArray>, FileError> nameUnnamed(int fd, int folder, const QByteArray &name)
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        const QByteArray temporary = temporaryName(name);
        if (::linkat(AT_FDCWD, self.constData(), folder, temporary.constData(), AT_SYMLINK_FOLLOW) == 0)
            return std::optional<QByteArray>(temporary);
        if (errno == EEXIST)
            continue;
        if (errno != ENOENT)
            return systemError(errno);
        if (::linkat(fd, "", folder, temporary.constData(), AT_EMPTY_PATH) == 0)
            return std::optional<QByteArray>(temporary);
        if (errno == EEXIST)
            continue;
        return std::optional<QByteArray>();
    }
    return systemError(EEXIST);
}

// The unnamed way: the whole file written and synced without a name, then named. None when the
// system cannot make or name unnamed files.
Result<std::optional<QByteArray>, FileError> writeUnnamed(int folder, const QByteArray &name,
                                                          QByteArrayView bytes)
{
    Descriptor file(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, kFileMode));
    if (!file.valid()) {
        if (noUnnamedFiles(errno))
            return std::optional<QByteArray>();
        return systemError(errno);
    }
    if (auto filled = fillAndSync(file.get(), bytes); !filled.ok())
        return fail(filled.error());
    auto named = nameUnnamed(file.get(), folder, name);
    if (!named.ok() || !named->has_value())
        return named;
    if (!file.close()) {
        const int error = errno;
        ::unlinkat(folder, (*named)->constData(), 0);
        return systemError(error);
    }
    return named;
}

// The named way, for file systems without unnamed files: the temporary file has its name from the
// start, so a crash before the rename leaves it behind (removeLeftovers() clears it later).
Result<QByteArray, FileError> writeNamed(int folder, const QByteArray &name, QByteArrayView bytes)
{
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
        temporary = temporaryName(name);
        fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                      kFileMode);
        if (fd < 0 && errno != EEXIST)
            return systemError(errno);
    }
    if (fd < 0)
        return systemError(EEXIST);
    Descriptor file(fd);
    auto filled = fillAndSync(file.get(), bytes);
    const int error = !filled.ok() ? filled.error().code : (file.close() ? 0 : errno);
    if (error != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return systemError(error);
    }
    return temporary;
}

} // namespace

Result<void, FileError> writeAndSync(int fd, QByteArrayView bytes)
{
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0)
        return systemError(errno);
    return {};
}

QString FileError::message() const
{
    switch (kind) {
    case Kind::missing:
        return QStringLiteral("does not exist");
    case Kind::link:
        return QStringLiteral("is a symbolic link");
    case Kind::notRegular:
        return QStringLiteral("is not a regular file or folder");
    case Kind::tooLarge:
        return QStringLiteral("is too large");
    case Kind::system:
        break;
    }
    return QString::fromLocal8Bit(std::strerror(code));
}

Result<void, FileError> write(const QString &path, QByteArrayView bytes)
{
    const QFileInfo pathInfo(path);
    const QByteArray folderName = QFile::encodeName(pathInfo.absolutePath());
    const QByteArray name = QFile::encodeName(pathInfo.fileName());

    // Everything below works relative to the folder opened once, so that a folder swapped for a
    // link in between cannot redirect the temporary file or the rename.
    Descriptor folder(::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) {
        const int error = errno;
        // Linux reports a link as ENOTDIR or ELOOP here, depending on what it points at.
        struct stat info
        {
        };
        if ((error == ELOOP || error == ENOTDIR) && ::lstat(folderName.constData(), &info) == 0)
            return problem(S_ISLNK(info.st_mode) ? FileError::Kind::link : FileError::Kind::notRegular);
        return systemError(error);
    }
    if (auto target = checkTarget(folder.get(), name); !target.ok())
        return target;

    // The bytes go into a file without a name (O_TMPFILE), so that a crash or a kill before the
    // rename leaves no copy of them behind: the file gets its temporary name only once it is whole
    // and synced, just before the rename. A file system without unnamed files gets a named one.
    auto unnamed = writeUnnamed(folder.get(), name, bytes);
    if (!unnamed.ok())
        return fail(unnamed.error());
    QByteArray temporary;
    if (unnamed->has_value()) {
        temporary = **unnamed;
    } else {
        auto named = writeNamed(folder.get(), name, bytes);
        if (!named.ok())
            return fail(named.error());
        temporary = *named;
    }

    // Checked again just before the rename: what was planted meanwhile is not replaced.
    if (auto target = checkTarget(folder.get(), name); !target.ok()) {
        ::unlinkat(folder.get(), temporary.constData(), 0);
        return target;
    }
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) == 0) {
        // The new name lasts a power cut only once the folder is synced; the data is safe either
        // way (old or new file), so a failure here is not reported.
        ::fsync(folder.get());
        return {};
    }
    const int error = errno;
    ::unlinkat(folder.get(), temporary.constData(), 0);
    return systemError(error);
}

bool isLeftover(QStringView entry)
{
    // ".<name>.<base-36 number>.tmp", as write() names its temporary files.
    static const QRegularExpression pattern(QStringLiteral("^\\..+\\.[0-9a-z]{1,13}\\.tmp$"));
    return pattern.match(entry.toString()).hasMatch();
}

Result<int, FileError> removeLeftovers(const QString &folderPath,
                                       const std::function<bool(QStringView)> &ours)
{
    auto names = list(folderPath);
    if (!names.ok()) {
        if (names.error().kind == FileError::Kind::missing)
            return 0;
        return fail(names.error());
    }
    Descriptor folder(
        ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return systemError(errno);
    int removed = 0;
    for (const QString &entry : std::as_const(*names)) {
        if (!isLeftover(entry))
            continue;
        // The name of the file it was to replace: between the leading dot and the random part.
        const qsizetype randomStart = entry.lastIndexOf(u'.', entry.size() - 5);
        if (ours && !ours(QStringView(entry).sliced(1, randomStart - 1)))
            continue;
        const QByteArray native = QFile::encodeName(entry);
        struct stat info
        {
        };
        // Only regular files: anything else under such a name is not one of ours.
        if (::fstatat(folder.get(), native.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode))
            continue;
        if (::unlinkat(folder.get(), native.constData(), 0) == 0)
            ++removed;
    }
    return removed;
}

Result<QByteArray, FileError> read(const QString &path, qint64 maxBytes)
{
    QByteArray bytes;
    if (auto done = read(path, maxBytes, bytes); !done.ok())
        return fail(done.error());
    return bytes;
}

Result<void, FileError> read(const QString &path, qint64 maxBytes, QByteArray &buffer, qsizetype room)
{
    buffer.truncate(0); // keeps the memory, unlike clear()
    // Non-blocking, so that opening a pipe never waits for a writer; never through a link.
    Descriptor file(::open(QFile::encodeName(path).constData(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        switch (errno) {
        case ENOENT:
            return problem(FileError::Kind::missing);
        case ELOOP:
            return problem(FileError::Kind::link);
        default:
            return systemError(errno);
        }
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        return systemError(errno);
    if (!S_ISREG(info.st_mode))
        return problem(FileError::Kind::notRegular);
    if (info.st_size > maxBytes)
        return problem(FileError::Kind::tooLarge);

    // The file may grow while it is read: read at most one byte past the bound to notice. One
    // byte of room past the size it has now lets the read that finds the end land in the buffer,
    // instead of growing it (a copy of the whole file) only to read nothing.
    buffer.reserve(qsizetype(info.st_size) + 1 + room);
    buffer.resize(qsizetype(info.st_size) + 1);
    qsizetype size = 0;
    const auto failed = [&buffer](Failure<FileError> failure) {
        buffer.truncate(0);
        return failure;
    };
    for (;;) {
        if (size == buffer.size()) {
            if (size > maxBytes)
                return failed(problem(FileError::Kind::tooLarge));
            buffer.resize(qsizetype(std::min<qint64>(maxBytes + 1, qint64(size) + 4096)));
        }
        const ssize_t n = ::read(file.get(), buffer.data() + size, size_t(buffer.size() - size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failed(systemError(errno));
        }
        if (n == 0)
            break;
        size += n;
    }
    if (size > maxBytes)
        return failed(problem(FileError::Kind::tooLarge));
    if (room > 0) {
        // Zeroed through the public size, then cut back: shrinking keeps the capacity.
        buffer.resize(size + room);
        std::memset(buffer.data() + size, 0, size_t(room));
    }
    buffer.truncate(size);
    return {};
}

Result<QStringList, FileError> list(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
            return problem(FileError::Kind::missing);
        case ELOOP:
            return problem(FileError::Kind::link);
        case ENOTDIR: {
            // A link to a folder fails the O_DIRECTORY check before O_NOFOLLOW names it a link.
            struct stat info
            {
            };
            const bool link = ::lstat(native.constData(), &info) == 0 && S_ISLNK(info.st_mode);
            return problem(link ? FileError::Kind::link : FileError::Kind::notRegular);
        }
        default:
            return systemError(errno);
        }
    }
    // The stream owns the descriptor from here on.
    DIR *folder = ::fdopendir(fd);
    if (folder == nullptr) {
        const int code = errno;
        ::close(fd);
        return systemError(code);
    }
    QStringList names;
    errno = 0;
    while (const dirent *entry = ::readdir(folder)) {
        const char *name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.append(QFile::decodeName(name));
        errno = 0;
    }
    const int code = errno;
    ::closedir(folder);
    if (code != 0)
        return systemError(code);
    return names;
}

Result<void, FileError> makePrivateFolder(const QString &path)
{
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString existing = clean;
    struct stat info
    {
    };
    while (::lstat(QFile::encodeName(existing).constData(), &info) != 0) {
        if (errno != ENOENT)
            return systemError(errno);
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    for (const QString &folder : std::as_const(missing)) {
        // Another writer may have made it since the check: that is no failure.
        if (::mkdir(QFile::encodeName(folder).constData(), kFolderMode) != 0 && errno != EEXIST)
            return systemError(errno);
    }

    const QByteArray native = QFile::encodeName(clean);
    if (::lstat(native.constData(), &info) != 0)
        return systemError(errno);
    if (S_ISLNK(info.st_mode))
        return problem(FileError::Kind::link);
    if (!S_ISDIR(info.st_mode))
        return problem(FileError::Kind::notRegular);
    // Folders of someone else (a shared parent, root's) are not ours to change.
    if (info.st_uid == ::geteuid() && (info.st_mode & 07777) != kFolderMode &&
        ::chmod(native.constData(), kFolderMode) != 0)
        return systemError(errno);
    return {};
}

Result<void, QString> writeChosen(const QString &path, QByteArrayView bytes)
{
    const QFileInfo target(path);
    const QString folder = QFileInfo(target.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return fail(QStringLiteral("The folder %1 does not exist.").arg(target.absolutePath()));
    // A copy an interrupted write to the same file left beside it is stale: one program runs per user.
    (void)removeLeftovers(folder, [&](QStringView name) { return name == target.fileName(); });
    const auto written = write(QDir(folder).filePath(target.fileName()), bytes);
    if (written.ok())
        return {};
    if (written.error().kind == FileError::Kind::system)
        return fail(written.error().message() + QLatin1Char('.'));
    return fail(QStringLiteral("%1 %2.").arg(target.fileName(), written.error().message()));
}

} // namespace daloro::SafeFile
