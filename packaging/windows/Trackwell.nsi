; Trackwell-Setup.exe: installs Trackwell for the current user, without
; administrator rights, into %LOCALAPPDATA%\Programs\Trackwell, where the
; program can replace itself when it updates. Built by scripts/build-windows
; with makensis, which is given:
;   VERSION  the program's version (three numbers)
;   EXE      the Trackwell.exe to install
;   ICON     the program's icon (.ico)
;   OUTFILE  where the installer is written
;   SIGN     optional: a command that signs the file named by its last
;            argument in place (the uninstaller is signed before it is packed)
;
; Options for unattended use: /S (silent), /DESKTOP (with the desktop
; shortcut), /NORUN (do not start Trackwell at the end), /D=folder (another
; install folder). The uninstaller: /S, and /DELETEWORKSPACE to delete the
; workspace too.

; A 64-bit installer for the 64-bit program: it runs wherever the program
; does, with no 32-bit layer needed.
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PRODUCT "Trackwell"
!define PUBLISHER "Trackwell"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Trackwell"
!define PROGRAM "Trackwell.exe"
!define UNINSTALLER "Uninstall Trackwell.exe"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Trackwell"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "OriginalFilename" "Trackwell-Setup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Trackwell"

!ifdef SIGN
  !uninstfinalize '${SIGN} "%1"'
!endif

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${PROGRAM}"
!define MUI_FINISHPAGE_RUN_TEXT "Start Trackwell now"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A running Trackwell holds its file, and replacing or removing it then would
; fail halfway. It is not quit from here: only the artist's own window may
; use the program's API, and quitting under a page that is still saving its
; last change would lose that change. The artist quits it and retries.
!macro ENSURE_CLOSED UN
Function ${UN}EnsureTrackwellClosed
  check:
  IfFileExists "$INSTDIR\${PROGRAM}" 0 closed
  ClearErrors
  FileOpen $0 "$INSTDIR\${PROGRAM}" a
  IfErrors running
  FileClose $0
  Goto closed
  running:
  MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Trackwell is running. Quit it first: in its window open Setup & Data and choose Quit Trackwell (your work is saved as you go). Then click Retry." /SD IDCANCEL IDRETRY check
  SetErrorLevel 2
  Quit
  closed:
FunctionEnd
!macroend
!insertmacro ENSURE_CLOSED ""
!insertmacro ENSURE_CLOSED "un."

Section "Trackwell" SecProgram
  SectionIn RO
  Call EnsureTrackwellClosed
  SetOutPath "$INSTDIR"
  SetOverwrite on
  File "/oname=${PROGRAM}" "${EXE}"
  ; What an interrupted update of the installed program left behind.
  Delete "$INSTDIR\${PROGRAM}.installing"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "$SMPROGRAMS\Trackwell.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM},0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  CreateShortcut "$DESKTOP\Trackwell.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\${PROGRAM}" 0
SectionEnd

Function .onInit
  SetShellVarContext current
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/DESKTOP" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

; The finish page starts it when the artist installs by hand; a silent
; install starts it too unless told not to.
Function .onInstSuccess
  ${If} ${Silent}
    ${GetParameters} $R0
    ClearErrors
    ${GetOptions} $R0 "/NORUN" $R1
    ${If} ${Errors}
      Exec '"$INSTDIR\${PROGRAM}"'
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "un.Trackwell" SecUnProgram
  SectionIn RO
  Call un.EnsureTrackwellClosed
  Delete "$INSTDIR\${PROGRAM}"
  ; The files of the program's own updates.
  Delete "$INSTDIR\Trackwell.update.exe"
  Delete "$INSTDIR\Trackwell.update.exe.downloading"
  Delete "$INSTDIR\${PROGRAM}.previous"
  Delete "$INSTDIR\${PROGRAM}.installing"
  Delete "$INSTDIR\${PROGRAM}.handoff*"
  Delete "$INSTDIR\${UNINSTALLER}"
  ; Only an empty folder: anything the artist put there stays.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Trackwell.lnk"
  Delete "$DESKTOP\Trackwell.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd

; Off unless ticked: the workspace is the artist's work, and an uninstall
; (or an install into another folder) must never take it by surprise.
Section /o "un.Also delete my workspace" SecUnWorkspace
  RMDir /r "$LOCALAPPDATA\Trackwell"
SectionEnd

Function un.onInit
  SetShellVarContext current
  ${un.GetParameters} $R0
  ClearErrors
  ${un.GetOptions} $R0 "/DELETEWORKSPACE" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecUnWorkspace} ${SF_SELECTED}
  ${EndIf}
FunctionEnd
