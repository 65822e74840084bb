#include "core/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

#include <cerrno>
#include <cstring>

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

} // namespace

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

    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0; ++attempt) {
        temporary =
            '.' + name + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 36) + ".tmp";
        fd = ::openat(folder.get(), temporary.constData(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd < 0 && errno != EEXIST)
            return systemError(errno);
    }
    if (fd < 0)
        return systemError(EEXIST);
    Descriptor file(fd);

    // Unbuffered writes, a sync and a checked close: a full disk or a size limit is seen here and
    // never turns into an empty file renamed over a good one.
    int error = 0;
    if (::fchmod(file.get(), kFileMode) != 0 || !writeAll(file.get(), bytes) || ::fsync(file.get()) != 0)
        error = errno;
    if (!file.close() && error == 0)
        error = errno;
    if (error == 0) {
        // Checked again just before the rename: what was planted meanwhile is not replaced.
        if (auto target = checkTarget(folder.get(), name); !target.ok()) {
            ::unlinkat(folder.get(), temporary.constData(), 0);
            return target;
        }
        if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) == 0) {
            // The new name lasts a power cut only once the folder is synced; the data is safe
            // either way (old or new file), so a failure here is not reported.
            ::fsync(folder.get());
            return {};
        }
        error = errno;
    }
    ::unlinkat(folder.get(), temporary.constData(), 0);
    return systemError(error);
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

} // namespace daloro::SafeFile
