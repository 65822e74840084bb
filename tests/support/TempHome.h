#pragma once

#include <QString>
#include <QTemporaryDir>

namespace daloro::test {

// A private temporary folder for one test: files, archives and settings written under it
// disappear with it. The folder is created with mode 0700.
class TempHome
{
public:
    TempHome();
    [[nodiscard]] QString path() const { return m_dir.path(); }
    [[nodiscard]] QString filePath(const QString &name) const { return m_dir.filePath(name); }
    [[nodiscard]] bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

} // namespace daloro::test
