#include "app/expert_code.h"

#include <QDir>

// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
// clang-format on

namespace rozovuv {

// The folder's rights are set whole by keepFolderForAdministrators, whatever it was made with.
bool makeExpertCodeFolder(const QString& folder, QString& error) {
    if (QDir().mkpath(folder))
        return true;
    error = QStringLiteral("cannot create %1").arg(folder);
    return false;
}

// Rights on NTFS are access lists, which keepFolderForAdministrators sets for the folder and the
// file inherits; a mode has nothing to add here.
QString writableByOthers(const QString&) {
    return {};
}

// %ProgramData% gives every user the right to add files to the folders below it. The folder of
// the hash gets rights of its own, not inherited: administrators and the system may do anything,
// users may read.
bool keepFolderForAdministrators(const QString& folder, QString& error) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)(A;OICI;FRFX;;;BU)", SDDL_REVISION_1, &descriptor,
            nullptr)) {
        error = QStringLiteral("cannot make the rights for %1 (error %2)")
                    .arg(folder)
                    .arg(::GetLastError());
        return false;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring path = QDir::toNativeSeparators(folder).toStdWString();
    const DWORD result =
        ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    if (result != ERROR_SUCCESS) {
        error = QStringLiteral("cannot restrict %1 to administrators (error %2; run the tool as "
                               "administrator)")
                    .arg(folder)
                    .arg(result);
        return false;
    }
    return true;
}

} // namespace rozovuv
