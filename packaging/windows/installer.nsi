; The Windows installer: the programs with Qt and the compiler's runtime in one folder below
; Program Files, a Start-menu entry and an uninstaller. tools/windows/package.sh passes RELEASE
; (the build tree's release.nsh: product, version, publisher, web page, icon), SOURCE (the folder
; to install), LICENSE and OUTFILE.
Unicode true
Target amd64-unicode
!include "${RELEASE}"
!include "MUI2.nsh"
!include "x64.nsh"
!include "FileFunc.nsh"

!define APP "${PRODUCT}"
!define KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\RozovuvIvod"

Name "${APP} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\RozovuvIvod"
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_TEXT "${APP} is installed.$\r$\n$\r$\nThe expert code is set with rozovuvivod-expert-code.exe in the installation folder. Run it as administrator (from a command prompt opened with $\"Run as administrator$\"): only then may it write the code's hash below %ProgramData%, where no other user can change it.$\r$\n$\r$\nThe FTDI adapter needs no driver of ours: Windows installs FTDI's serial port driver when the adapter is first plugged in."
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "Install"
    SetShellVarContext all
    SetRegView 64
    SetOutPath "$INSTDIR"
    File /r "${SOURCE}\*"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateDirectory "$SMPROGRAMS\${APP}"
    CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\rozovuvivod.exe"
    CreateShortcut "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk" "$INSTDIR\uninstall.exe"
    WriteRegStr HKLM "${KEY}" "DisplayName" "${APP}"
    WriteRegStr HKLM "${KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${KEY}" "DisplayIcon" "$INSTDIR\rozovuvivod.exe,0"
    WriteRegStr HKLM "${KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${KEY}" "URLInfoAbout" "${URL}"
    WriteRegStr HKLM "${KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\""
    WriteRegStr HKLM "${KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /S"
    WriteRegDWORD HKLM "${KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${KEY}" "NoRepair" 1
    ; In KiB, as Programs and Features shows it: what the folder holds now.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${KEY}" "EstimatedSize" "$0"
SectionEnd

; The settings file and the expert code's hash stay: they belong to the PC, not to this copy.
Section "Uninstall"
    SetShellVarContext all
    SetRegView 64
    RMDir /r "$SMPROGRAMS\${APP}"
    RMDir /r "$INSTDIR"
    DeleteRegKey HKLM "${KEY}"
SectionEnd
