/*
 * Builds the surroundings that a message manager finds in its host program: files in the bundle's
 * Resources folder, a domain file beside the binary, and dynamic properties on the application
 * object. The constructor wipes and recreates the folders, the write methods then fill them, and
 * the setters publish guest, member and install time. The destructor clears the properties but
 * leaves the files for the next constructor to wipe. Folder and properties are shared by the whole
 * process, so two instances alive at once would disturb each other, and a QCoreApplication must
 * exist before the first one.
 */
#include "FakeHost.h"

#include <QBuffer>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSettings>
#include <QVariant>
#include <QVector>
#include <QtDebug>

namespace mctest {

namespace {

const char kBundleExecutableFolder[] = "MacOS";
const char kResourcesFromAppDir[] = "/../Resources";

const char kConfFolder[] = "MessageCenter/conf";
const char kLanguageFolder[] = "MessageCenter/language";
const char kSkinFolder[] = "MessageCenter/skin";
const char kMemberFolder[] = "Member";

const char kUrlConfigFile[] = "MessageCenter/conf/url_config.ini";
const char kTestMarkerFile[] = "Member/temp.dat";
const char kRequestHeaderFile[] = "Member/testEx.ini";
// Lies beside the binary and not in the resources, so the wipe does not reach it and the
// constructor has to remove it separately.
const char kDomainFile[] = "domain";
const char kLoadingGif[] = "MessageCenter/skin/loading.gif";
const char kFailedPng[] = "MessageCenter/skin/failed.png";
const char kEmptyPng[] = "MessageCenter/skin/empty.png";
const char kLanguageFileSuffix[] = ".ini";

const char kUrlGroup[] = "url";
const char kRequestHeaderGroup[] = "RequestHeader";
const char kLanguageGroup[] = "language";
const char kIniCodec[] = "UTF-8";

const char kMsgKey[] = "msg";
const char kMsgByIdKey[] = "msg_by_id";
const char kCheckBindKey[] = "check_bind_member";
const char kUpdateKey[] = "update";

// A property name added here also has to go into clearProperties(), or its value outlives the host
// and leaks into the next test.
const char kPropGuestUuid[] = "guest_uuid";
const char kPropRecordGuestInfo[] = "record_guest_info";
const char kPropMemberId[] = "member_id";
const char kPropMemberToken[] = "member_token";
const char kPropInstallTime[] = "install_time";
const char kPropShowDebugInfo[] = "messageCenter_showDebugInfo";
const char kGuestRecorded[] = "1";

const QRgb kFailedColour = qRgb(0xd0, 0x30, 0x30);
const QRgb kEmptyColour = qRgb(0xc0, 0xc0, 0xc0);
// One colour per frame. The colour table has four entries, so a fifth colour would get neither an
// entry nor a frame.
const QVector<QRgb> kLoadingColours = {qRgb(0x20, 0x60, 0xe0), qRgb(0x20, 0xc0, 0x60), qRgb(0xe0, 0xa0, 0x20)};
// In hundredths of a second, the unit of the GIF format: 10 means 100 ms per frame.
constexpr int kLoadingFrameDelayCs = 10;

// GIF with a four-entry colour table: LZW codes start at 3 bits with these values.
constexpr int kGifColourTableEntries = 4;
// Two bits cover the colour codes 0 to 3. The clear code is the next value, 1 << 2 = 4, and the
// end code follows it, so these three constants and the table size change together.
constexpr int kLzwMinimumCodeSize = 2;
constexpr int kLzwCodeBits = 3;
constexpr quint32 kLzwClearCode = 4;
constexpr quint32 kLzwEndCode = 5;
// The length of a sub-block is stored in one byte.
constexpr int kGifMaxSubBlock = 255;

// GIF stores numbers low byte first: 258 becomes 02 01. Bits above the sixteenth are dropped.
void appendLittleEndian16(QByteArray &out, int value)
{
    out.append(char(value & 0xff));
    out.append(char((value >> 8) & 0xff));
}

// Splits the data into blocks with a length byte in front and ends with an empty block: 300 bytes
// become blocks of 255 and 45, then a zero. Empty data gives just the zero.
void appendSubBlocks(QByteArray &out, const QByteArray &data)
{
    for (int offset = 0; offset < data.size(); offset += kGifMaxSubBlock) {
        const QByteArray block = data.mid(offset, kGifMaxSubBlock);
        out.append(char(block.size()));
        out.append(block);
    }
    out.append('\0');
}

// Each pixel follows a clear code, so the code table never grows and every code
// keeps its 3 bits: larger than real compression, but valid for any decoder.
QByteArray lzwSolidFrame(int colourIndex, int pixelCount)
{
    QByteArray out;
    quint32 bits = 0;
    int bitCount = 0;
    // Packs codes from the lowest bit up and passes on full bytes. For colour 1 the codes 4, 1, 4
    // make 4 + (1 << 3) + (4 << 6) = 0x10c in 9 bits: byte 0x0c goes out and one bit stays. At
    // most 7 bits wait between calls, so the 32-bit buffer can't overflow.
    const auto put = [&](quint32 code) {
        bits |= code << bitCount;
        bitCount += kLzwCodeBits;
        while (bitCount >= 8) {
            out.append(char(bits & 0xff));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    for (int i = 0; i < pixelCount; ++i) {
        put(kLzwClearCode);
        put(quint32(colourIndex));
    }
    put(kLzwEndCode);
    // The last bits rarely fill a byte; the missing high bits go out as zeros.
    if (bitCount > 0)
        out.append(char(bits & 0xff));
    return out;
}

QByteArray animatedGif(int side, const QVector<QRgb> &frameColours, int frameDelayCs)
{
    QByteArray gif("GIF89a");
    appendLittleEndian16(gif, side);
    appendLittleEndian16(gif, side);
    gif.append(char(0xf1)); // global colour table of 4 entries, 8-bit colour resolution
    gif.append('\0');       // background colour index
    gif.append('\0');       // square pixels
    for (int i = 0; i < kGifColourTableEntries; ++i) {
        // The header promises four entries, so missing colours are filled up with black.
        const QRgb colour = frameColours.value(i, qRgb(0, 0, 0));
        gif.append(char(qRed(colour)));
        gif.append(char(qGreen(colour)));
        gif.append(char(qBlue(colour)));
    }
    // 3 introducer bytes, 11 of the name and 2 that open the sub-block make 16. That sub-block is
    // 3 bytes long: the 1 at the end here and the loop count appended next.
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01", 16);
    appendLittleEndian16(gif, 0); // loop for ever
    gif.append('\0');
    // The frame number doubles as the colour index, hence the stop at the size of the colour
    // table.
    for (int frame = 0; frame < frameColours.size() && frame < kGifColourTableEntries; ++frame) {
        gif.append("\x21\xf9\x04\x04", 4); // graphic control: keep the previous frame
        appendLittleEndian16(gif, frameDelayCs);
        gif.append('\0');
        gif.append('\0');
        gif.append(char(0x2c));
        appendLittleEndian16(gif, 0);
        appendLittleEndian16(gif, 0);
        appendLittleEndian16(gif, side);
        appendLittleEndian16(gif, side);
        gif.append('\0');
        gif.append(char(kLzwMinimumCodeSize));
        appendSubBlocks(gif, lzwSolidFrame(frame, side * side));
    }
    gif.append(char(0x3b));
    return gif;
}

QByteArray solidPng(int side, QRgb colour)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// QSaveFile writes to a temporary file and replaces the target on commit, so a failed write leaves
// an earlier file as it was. The path's folders are created first.
bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qWarning() << "FakeHost: cannot create the folder of" << path;
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qWarning() << "FakeHost: cannot write" << path << file.errorString();
        return false;
    }
    return true;
}

// Nothing is quoted or escaped, so the reader treats the value as INI syntax. A caller that wants
// special characters has to pass them already escaped.
QString iniLine(const QString &key, const QString &value)
{
    return key + QLatin1Char('=') + value + QLatin1Char('\n');
}

QString iniGroup(const char *name)
{
    return QLatin1Char('[') + QLatin1String(name) + QLatin1String("]\n");
}

} // namespace

FakeHost::FakeHost()
{
    layOutResources();
    removeDomain();
}

FakeHost::~FakeHost()
{
    clearProperties();
}

QString FakeHost::appDir() const
{
    return QCoreApplication::applicationDirPath();
}

// cleanPath resolves the ".." in the text alone, so .../Contents/MacOS gives
// .../Contents/Resources even while that folder doesn't exist.
QString FakeHost::resourcesDir() const
{
    return QDir::cleanPath(appDir() + QLatin1String(kResourcesFromAppDir));
}

QString FakeHost::workDir() const
{
    return m_workDir.path();
}

void FakeHost::layOutResources()
{
    // Wiping is only safe inside the test's own bundle folder.
    if (QDir(appDir()).dirName() != QLatin1String(kBundleExecutableFolder))
        qFatal("FakeHost: the test binary must lie in a folder named MacOS, not in %s", qPrintable(appDir()));
    QDir resources(resourcesDir());
    if (resources.exists() && !resources.removeRecursively())
        qFatal("FakeHost: cannot wipe %s", qPrintable(resources.path()));
    for (const char *folder : {kConfFolder, kLanguageFolder, kSkinFolder, kMemberFolder}) {
        if (!resources.mkpath(QLatin1String(folder)))
            qFatal("FakeHost: cannot create %s in %s", folder, qPrintable(resources.path()));
    }
}

// extraGroups is appended as it is. It has to start with a group header of its own, or its lines
// become part of the url group.
bool FakeHost::writeUrlConfig(const QString &baseUrl, const QString &extraGroups)
{
    const QString text = iniGroup(kUrlGroup)
        + iniLine(QLatin1String(kMsgKey), baseUrl + QLatin1String(kMsgTarget))
        + iniLine(QLatin1String(kMsgByIdKey), baseUrl + QLatin1String(kMsgByIdTarget))
        + iniLine(QLatin1String(kCheckBindKey), baseUrl + QLatin1String(kCheckBindTarget))
        + iniLine(QLatin1String(kUpdateKey), baseUrl + QLatin1String(kUpdateTarget))
        + extraGroups;
    return writeFile(QLatin1String(kUrlConfigFile), text.toUtf8());
}

bool FakeHost::writeFile(const QString &relativeToResources, const QByteArray &bytes)
{
    // Cleaned before the check, so that "a/../../x" shows itself as "../x" and is refused, while
    // "a/../x" becomes "x" and stays inside.
    const QString relative = QDir::cleanPath(relativeToResources);
    if (QDir::isAbsolutePath(relative) || relative == QLatin1String("..")
        || relative.startsWith(QLatin1String("../"))) {
        qWarning() << "FakeHost: refusing a path outside the resources:" << relativeToResources;
        return false;
    }
    return writeWholeFile(resourcesDir() + QLatin1Char('/') + relative, bytes);
}

bool FakeHost::writeTestMarker()
{
    return writeFile(QLatin1String(kTestMarkerFile), QByteArray());
}

bool FakeHost::writeRequestHeaders(const QList<QPair<QString, QString>> &headers)
{
    QString text = iniGroup(kRequestHeaderGroup);
    for (const auto &header : headers)
        text += iniLine(header.first, header.second);
    return writeFile(QLatin1String(kRequestHeaderFile), text.toUtf8());
}

QString FakeHost::domainPath() const
{
    return appDir() + QLatin1Char('/') + QLatin1String(kDomainFile);
}

bool FakeHost::writeDomain(const QByteArray &bytes)
{
    return writeWholeFile(domainPath(), bytes);
}

void FakeHost::removeDomain()
{
    QFile::remove(domainPath());
}

// Stops at the first file that can't be written, so after a false the later pictures may be
// missing.
bool FakeHost::writeSkin()
{
    return writeFile(QLatin1String(kLoadingGif),
                     animatedGif(kSkinPictureSide, kLoadingColours.mid(0, kLoadingFrameCount), kLoadingFrameDelayCs))
        && writeFile(QLatin1String(kFailedPng), solidPng(kSkinPictureSide, kFailedColour))
        && writeFile(QLatin1String(kEmptyPng), solidPng(kSkinPictureSide, kEmptyColour));
}

bool FakeHost::writeLanguage(const QString &language, const QMap<QString, QString> &texts)
{
    const QString path = resourcesDir() + QLatin1Char('/') + QLatin1String(kLanguageFolder) + QLatin1Char('/')
        + language + QLatin1String(kLanguageFileSuffix);
    // A name with a slash in it changes the parent folder: "a/b" would end up in language/a, so
    // the two folders differ and nothing is written.
    if (QFileInfo(path).absolutePath() != resourcesDir() + QLatin1Char('/') + QLatin1String(kLanguageFolder)) {
        qWarning() << "FakeHost: refusing a language name that is a path:" << language;
        return false;
    }
    // QSettings merges new values into an existing file, so texts from an earlier call would
    // otherwise remain.
    QFile::remove(path);
    // Written by the settings layer itself, so quoting and escapes are what the reader expects.
    QSettings settings(path, QSettings::IniFormat);
    settings.setIniCodec(kIniCodec);
    settings.beginGroup(QLatin1String(kLanguageGroup));
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.endGroup();
    // Forces the write now, so that the status below includes a failure to write the file.
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void FakeHost::setGuest(const QString &uuid)
{
    QCoreApplication::instance()->setProperty(kPropGuestUuid, uuid);
    QCoreApplication::instance()->setProperty(kPropRecordGuestInfo, QString::fromLatin1(kGuestRecorded));
}

// The id is stored unchecked, so a test can pass -1 for a sign-in without a member id.
void FakeHost::setMember(int id, const QString &token)
{
    QCoreApplication::instance()->setProperty(kPropMemberId, id);
    QCoreApplication::instance()->setProperty(kPropMemberToken, token);
}

void FakeHost::setInstallTime(const QString &text)
{
    QCoreApplication::instance()->setProperty(kPropInstallTime, text);
}

void FakeHost::setShowDebugInfo(bool on)
{
    QCoreApplication::instance()->setProperty(kPropShowDebugInfo, on);
}

// Setting an invalid QVariant removes a dynamic property, so a later read finds it unset rather
// than empty.
void FakeHost::clearProperties()
{
    for (const char *name : {kPropGuestUuid, kPropRecordGuestInfo, kPropMemberId, kPropMemberToken,
                             kPropInstallTime, kPropShowDebugInfo})
        QCoreApplication::instance()->setProperty(name, QVariant());
}

} // namespace mctest
