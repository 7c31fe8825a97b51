#include "messages/StateFileSession.h"

#include "messages/StateFile.h"

StateFileSession::StateFileSession(const QString &path, Preparation preparation)
    : m_lock(StateFile::LockForUse())
{
    if (preparation == AlreadyPrepared || StateFile::PrepareForUse(path))
        m_settings.emplace(path, QSettings::IniFormat);
}
