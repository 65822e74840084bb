/*
 * Narrows the temporary folder to owner-only access once it exists.
 */
#include "support/TempHome.h"

#include <QFile>

namespace daloro::test {

TempHome::TempHome()
{
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace daloro::test
