#!/usr/bin/env bash
# The Windows release from built programs: the .msi (wixl) and a portable .zip of the
# same program folder.
#   make_release.sh LOADER FLASH ICON VERSION OUTDIR GERMAN_MODULE
# Writes OUTDIR/veldrane-loader-VERSION-x64.msi and OUTDIR/veldrane-loader-VERSION-x64.zip.
# The programs are copied without their debugging information.
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: make_release.sh LOADER FLASH ICON VERSION OUTDIR GERMAN_MODULE" >&2; exit 64; }
loader="$1" flash="$2" icon="$3" version="$4" out="$5" german="$6"
here=$(cd "$(dirname "$0")" && pwd)
for f in "$loader" "$flash" "$icon" "$german"; do
  [ -f "$f" ] || { echo "make_release.sh: $f is missing: build the windows preset first" >&2; exit 1; }
done
command -v wixl >/dev/null || { echo "make_release.sh: wixl is missing: bash scripts/setup.sh --tests" >&2; exit 1; }
strip=x86_64-w64-mingw32-strip
command -v "$strip" >/dev/null || { echo "make_release.sh: $strip is missing" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder="$stage/VELDRANE Loader"
mkdir -p "$folder/Resources" "$folder/Firmware Files"
"$strip" --strip-debug -o "$folder/veldrane-loader.exe" "$loader"
"$strip" --strip-debug -o "$folder/veldrane-flash.exe" "$flash"
# The language library beside the program, where the wizard looks for it.
cp "$german" "$folder/veldrane-loaderDEU.dll"

name="veldrane-loader-$version-x64"
rm -f "$out/$name.msi" "$out/$name.zip"
# wixl takes the files' paths relative to the folder it runs in.
cp "$icon" "$stage/veldrane-loader.ico"
(cd "$stage" && wixl -a x64 -D "Version=$version" -D "Stage=VELDRANE Loader" -D "Icon=veldrane-loader.ico" \
  -o "$out/$name.msi" "$here/veldrane-loader.wxs")
# Rows wixl cannot write. The PATH entry of the PathEntry component: appended to the system PATH on install
# ("=" set, "*" system, "[~];" after the present value), taken out again on uninstall ("-");
# the run logs in the program folder, removed on uninstall (mode 2).
msibuild "$out/$name.msi" -q "CREATE TABLE \`Environment\` (\`Environment\` CHAR(72) NOT NULL, \
\`Name\` CHAR(255) NOT NULL LOCALIZABLE, \`Value\` CHAR(255) LOCALIZABLE, \
\`Component_\` CHAR(72) NOT NULL PRIMARY KEY \`Environment\`)" \
  -q "INSERT INTO \`Environment\` (\`Environment\`, \`Name\`, \`Value\`, \`Component_\`) \
VALUES ('PathEntry', '=-*PATH', '[~];[INSTALLDIR]', 'PathEntry')" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" \
  -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) \
VALUES ('RemoveLog', 'FlashCommand', 'Status.log', 'INSTALLDIR', 2)" \
  -q "INSERT INTO \`RemoveFile\` (\`FileKey\`, \`Component_\`, \`FileName\`, \`DirProperty\`, \`InstallMode\`) \
VALUES ('RemovePortLogs', 'FlashCommand', 'Status-*.log', 'INSTALLDIR', 2)"
(cd "$stage" && rm veldrane-loader.ico && cmake -E tar cf "$out/$name.zip" --format=zip "VELDRANE Loader")
echo "$out/$name.msi ($(stat -c %s "$out/$name.msi") bytes)"
echo "$out/$name.zip ($(stat -c %s "$out/$name.zip") bytes)"
