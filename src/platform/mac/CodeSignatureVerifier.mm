// The platform's own code-signature check: a new library must satisfy the designated
// requirement of the plug-in that is running, so that only its own signer can replace it.
// The detached signature and the key are not used here; the signature is in the library.
#include "platform/CodeSignatureVerifier.h"

#include <dlfcn.h>

#include <CoreFoundation/CoreFoundation.h>
#include <Security/Security.h>

#include <QFile>

namespace {
// Strict checking of every architecture; nested code is checked where there is any.
constexpr SecCSFlags kValidityFlags = kSecCSStrictValidate | kSecCSCheckAllArchitectures | kSecCSCheckNestedCode;

// Releases a Core Foundation object when it goes out of scope.
template <typename T>
class ScopedCF
{
public:
    explicit ScopedCF(T ref = nullptr)
        : m_ref(ref)
    {
    }
    ~ScopedCF()
    {
        if (m_ref)
            CFRelease(m_ref);
    }
    ScopedCF(const ScopedCF &) = delete;
    ScopedCF &operator=(const ScopedCF &) = delete;

    T get() const { return m_ref; }

private:
    T m_ref;
};

SecStaticCodeRef CopyStaticCode(const QByteArray &path)
{
    ScopedCF<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8 *>(path.constData()), CFIndex(path.size()), false));
    if (!url.get())
        return nullptr;
    SecStaticCodeRef code = nullptr;
    if (SecStaticCodeCreateWithPath(url.get(), kSecCSDefaultFlags, &code) != errSecSuccess)
        return nullptr;
    return code;
}

// The file this code was loaded from: the running plug-in, not the host application.
QByteArray OwnImagePath()
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<const void *>(&OwnImagePath), &info) == 0 || !info.dli_fname)
        return QByteArray();
    return QByteArray(info.dli_fname);
}

// The requirement the running plug-in was signed with; null when it has no valid signature,
// so that an unsigned build installs nothing.
SecRequirementRef CopyOwnRequirement()
{
    const QByteArray ownPath = OwnImagePath();
    if (ownPath.isEmpty())
        return nullptr;
    ScopedCF<SecStaticCodeRef> own(CopyStaticCode(ownPath));
    if (!own.get() || SecStaticCodeCheckValidity(own.get(), kValidityFlags, nullptr) != errSecSuccess)
        return nullptr;
    SecRequirementRef requirement = nullptr;
    if (SecCodeCopyDesignatedRequirement(own.get(), kSecCSDefaultFlags, &requirement) != errSecSuccess)
        return nullptr;
    return requirement;
}
}

CodeSignatureVerifier::CodeSignatureVerifier(const QString &trustedKey)
    : m_strTrustedKey(trustedKey)
{
}

bool CodeSignatureVerifier::HasTrustedSigner() const
{
    ScopedCF<SecRequirementRef> requirement(CopyOwnRequirement());
    return requirement.get() != nullptr;
}

CodeSignatureVerifier::Result CodeSignatureVerifier::Verify(const QString &libraryPath,
                                                            const QByteArray &detachedSignature,
                                                            const QString &version) const
{
    Q_UNUSED(detachedSignature)
    Q_UNUSED(version)
    ScopedCF<SecRequirementRef> requirement(CopyOwnRequirement());
    if (!requirement.get())
        return Result::NoTrustedSigner;
    ScopedCF<SecStaticCodeRef> code(CopyStaticCode(QFile::encodeName(libraryPath)));
    if (!code.get())
        return Result::UnreadableLibrary;
    return SecStaticCodeCheckValidity(code.get(), kValidityFlags, requirement.get()) == errSecSuccess
        ? Result::Verified
        : Result::BadSignature;
}
