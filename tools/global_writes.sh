#!/usr/bin/env bash
# Refuses a write to a process global from a folder other than the one that
# defines it: the owner writes it, the others read it or ask the owner's call.
# A write is an assignment (plain or compound, of the global, an element or a
# member), an increment or decrement, an atomic store or read-modify-write, or
# a copy into it (memcpy, strcpy, snprintf and the like, as first argument).
# The owners come from the built objects (a folder's defined data symbols),
# the writes from the folders' sources.
#   tools/global_writes.sh [BUILD_DIR [SOURCE_ROOT]]   (default build/dev, this tree)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/dev}
root=${2:-.}
layers=$(sed -n 's/^set(VELTA_LAYERS \(.*\))$/\1/p' CMakeLists.txt)
[ -n "$layers" ] || { echo "global_writes: no VELTA_LAYERS in CMakeLists.txt" >&2; exit 2; }

owners=$(mktemp)
trap 'rm -f "$owners"' EXIT
for layer in $layers; do
  dir="$build/CMakeFiles/velta_$layer.dir"
  [ -d "$dir" ] || { echo "global_writes: $dir not built" >&2; exit 2; }
  # Writable data only: read-only (R) symbols cannot be written, and C++
  # names (class members, templates) are left to their classes.
  find "$dir" -name '*.o' -exec nm -g {} + |
    awk -v l="$layer" 'NF == 3 && $2 ~ /^[BDGSV]$/ && $3 !~ /^_Z/ { print $3, l }'
done | sort -u > "$owners"

report=$(for layer in $layers; do
  [ -d "$root/src/$layer" ] || continue
  find "$root/src/$layer" -type f \( -name '*.cpp' -o -name '*.h' \) | sort |
    while read -r f; do printf '%s %s\n' "$layer" "$f"; done
done | perl -e '
  my %owner;
  open(my $o, "<", $ARGV[0]) or die;
  while (<$o>) { my ($n, $l) = split; $owner{$n} = $l; }
  my $names = join "|", map { quotemeta } sort { length($b) <=> length($a) } keys %owner;
  my $n = qr/\b($names)\b/;
  my $idx = qr/(?:\s*\[[^\[\]]*(?:\[[^\[\]]*\][^\[\]]*)*\])/;
  my $lhs = qr/$n$idx*(?:\s*(?:\.|->)\s*\w+$idx*)*/;
  my $copy = qr/\b(?:memcpy|memmove|memset|strcpy|strncpy|strcat|strncat|sprintf|snprintf|vsprintf|vsnprintf)\s*\(\s*(?:\(\s*[\w\s\*]+\)\s*)?&?\s*$n/;
  my $atomic = qr/$n\s*\.\s*(?:store|exchange|fetch_\w+|compare_exchange_\w+)\s*\(/;
  my @writes = (qr/$lhs\s*(?:<<|>>|[-+*\/%&|^])?=(?!=)/, qr/(?:\+\+|--)\s*$lhs/,
                qr/$lhs\s*(?:\+\+|--)/, $atomic, $copy);
  while (my $line = <STDIN>) {
    chomp $line;
    my ($layer, $file) = split / /, $line, 2;
    open(my $fh, "<", $file) or die "$file: $!";
    my $text = do { local $/; <$fh> };
    # Comments and literals out, line breaks kept for the line numbers.
    $text =~ s{//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\x27(?:\\.|[^\x27\\\n])*\x27}
              { my $m = $&; $m =~ tr/\n//cd; $m }gse;
    my $no = 0;
    for my $code (split /\n/, $text) {
      $no++;
      next if $code =~ /^\s*(?:extern|#)/;
      for my $w (@writes) {
        while ($code =~ /$w/g) {
          my $g = $1;
          next if $owner{$g} eq $layer;
          print "$file:$no: $layer writes $g, owned by $owner{$g}\n";
        }
      }
    }
  }' "$owners" | sort -u)
if [ -n "$report" ]; then
  echo "$report"
  echo "global_writes: $(echo "$report" | wc -l) writes to globals of another folder" >&2
  exit 1
fi
echo "global_writes: every global is written by its own folder ($(wc -l < "$owners") globals)"
