#include "ui/CAccessibleTexts.h"

#include <QStringList>

#include "config/InstallIniFile.h"
#include "config/PathConfig.h"

namespace {
constexpr char kLanguageGroup[] = "language";
// The keys are the English texts, as for the window's other texts.
constexpr char kKeyTitle[] = "Message Center";
constexpr char kKeyUnread[] = "Unread";
constexpr char kKeyPinned[] = "Pinned";
constexpr char kKeyOpensLink[] = "Opens link";
constexpr char kKeyMessageList[] = "Messages";
// A pause for a speech synthesiser between the parts of a row's description.
constexpr char kDescriptionSeparator[] = ", ";

/// A language name is a file name in the language folder, never a path.
bool isPlainName(const QString &language)
{
    return !language.contains(QLatin1Char('/')) && !language.contains(QLatin1Char('\\'))
        && !language.contains(QLatin1String(".."));
}

QString textOr(const InstallIniFile &file, const char *key)
{
    const QString text = file.text(QLatin1String(key)).trimmed();
    return text.isEmpty() ? QLatin1String(key) : text;
}
} // namespace

CAccessibleTexts::CAccessibleTexts()
    : m_strWindowTitle(QLatin1String(kKeyTitle))
    , m_strUnread(QLatin1String(kKeyUnread))
    , m_strPinned(QLatin1String(kKeyPinned))
    , m_strOpensLink(QLatin1String(kKeyOpensLink))
    , m_strMessageList(QLatin1String(kKeyMessageList))
{
}

CAccessibleTexts CAccessibleTexts::FromLanguage(const QString &language)
{
    CAccessibleTexts texts;
    if (!isPlainName(language))
        return texts;
    InstallIniFile file(PathConfig::GetLanguageConfigPath() + language + QLatin1String(".ini"));
    if (!file.isReadable())
        return texts;
    file.beginGroup(QLatin1String(kLanguageGroup));
    texts.m_strWindowTitle = textOr(file, kKeyTitle);
    texts.m_strUnread = textOr(file, kKeyUnread);
    texts.m_strPinned = textOr(file, kKeyPinned);
    texts.m_strOpensLink = textOr(file, kKeyOpensLink);
    texts.m_strMessageList = textOr(file, kKeyMessageList);
    file.endGroup();
    return texts;
}

QString CAccessibleTexts::rowDescription(const QString &date, bool read, bool top) const
{
    QStringList parts;
    if (!date.isEmpty())
        parts.append(date);
    if (!read)
        parts.append(m_strUnread);
    if (top)
        parts.append(m_strPinned);
    return parts.join(QLatin1String(kDescriptionSeparator));
}
