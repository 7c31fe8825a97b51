#pragma once

#include <QString>

/**
 * The words the window speaks to assistive technology and nowhere shows: read from the
 * window's language file, each with its English text when the file lacks the key or
 * leaves it empty.
 */
class CAccessibleTexts
{
public:
    /// The English texts.
    CAccessibleTexts();
    /// The texts of the language file of language; English for each key it lacks.
    static CAccessibleTexts FromLanguage(const QString &language);

    /// The window's name: the title text, or its English text when the file has none.
    QString windowTitle() const { return m_strWindowTitle; }
    QString unread() const { return m_strUnread; }
    QString pinned() const { return m_strPinned; }
    QString opensLink() const { return m_strOpensLink; }
    QString messageList() const { return m_strMessageList; }

    /// How a row describes itself: its date, then "Unread" and "Pinned" where they hold.
    QString rowDescription(const QString &date, bool read, bool top) const;

private:
    QString m_strWindowTitle;
    QString m_strUnread;
    QString m_strPinned;
    QString m_strOpensLink;
    QString m_strMessageList;
};
