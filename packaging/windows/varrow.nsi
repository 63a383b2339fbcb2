; The Windows installer: the program folder under Program Files (or, per user, under the user's
; own programs folder), Start-menu entries and an uninstaller in Add/Remove Programs.
;   makensis -DVERSION=1.0.0 -DLISTS=DIR -DOUTFILE=varrow-1.0.0-setup.exe varrow.nsi
; LISTS holds the file lists that build_setup.cmake writes from the staged program folder (it
; runs this). `/S` installs silently, `/CurrentUser`
; installs for the current user only, `/AllUsers` for everyone (the default for administrators).

; A 64-bit installer for a 64-bit program: it needs no 32-bit support (nor does Wine's wine64).
Target amd64-unicode
SetCompressor /SOLID lzma

!ifndef VERSION | LISTS | OUTFILE
  !error "VERSION, LISTS and OUTFILE must be defined"
!endif

!define PRODUCT "Varrow"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varrow"
!define PRODUCT_KEY "Software\Varrow"
!define UNINSTALLER "uninstall.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "${PRODUCT}"

; Administrators may install for everyone or for themselves; other users only for themselves.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${PRODUCT_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallDir"
!include MultiUser.nsh
!include MUI2.nsh
!include LogicLib.nsh

!define MUI_ABORTWARNING
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The install mode sets its default folder; a folder given with /D= comes before it.
Var chosenDir

Function .onInit
  SetRegView 64
  StrCpy $chosenDir $INSTDIR
  !insertmacro MULTIUSER_INIT
  ${If} $chosenDir != ""
    StrCpy $INSTDIR $chosenDir
  ${EndIf}
FunctionEnd

; The uninstaller removes the install it belongs to: the folder it stands in, whatever folder a
; later install registered.
Function un.onInit
  SetRegView 64
  StrCpy $chosenDir $INSTDIR
  !insertmacro MULTIUSER_UNINIT
  StrCpy $INSTDIR $chosenDir
FunctionEnd

Section "Program" SecProgram
  SectionIn RO
  !include "${LISTS}\install_files.nsh"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; SHCTX is HKLM for everyone, HKCU for the current user (MultiUser sets the shell context).
  WriteRegStr SHCTX "${PRODUCT_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; The uninstaller is told which of the two installs it removes.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  ${If} ${FileExists} "$INSTDIR\varrow.exe"
    CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\varrow.exe"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\varrow.exe"
  ${EndIf}
  ; A command prompt in the program folder (the output path is the shortcut's working folder).
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT} command line.lnk" "$SYSDIR\cmd.exe" \
      "/K varrow-cli.exe --help" "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" "${PRODUCT} command line"
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT} command line.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  !include "${LISTS}\uninstall_files.nsh"
  ; What the program writes into its own folder when it may: its logs and the element page.
  Delete "$INSTDIR\GVN_Last_update.log"
  Delete "$INSTDIR\GVN_Last_update-*.log"
  Delete "$INSTDIR\PLD_Last_update.log"
  Delete "$INSTDIR\temp.html"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only when empty: a folder that held the user's own files keeps them.
  RMDir "$INSTDIR"

  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegValue SHCTX "${PRODUCT_KEY}" "InstallDir"
  DeleteRegKey /ifempty SHCTX "${PRODUCT_KEY}"
SectionEnd
