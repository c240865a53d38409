#!/usr/bin/env bash
# g++ 12 destroys a lambda temporary that captures by value twice when it stands inside a
# co_await expression (as an Until predicate or as an argument of a nested routine), so a
# captured shared_ptr is released twice. Such lambdas must be named before the co_await.
# This check lists every co_await line that builds a lambda with a by-value capture.
set -uo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"
cd "$root"
files=$(find src platform apps demo tests \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null)
[ -n "$files" ] || { echo "no sources"; exit 0; }
hits=$(perl -ne '
    next unless /co_await/;
    my $line = $_;
    while ($line =~ /\[([^\[\]]*)\]\s*(?:\(|\{|mutable)/g) {
        my @captures = map { s/^\s+|\s+$//gr } split /,/, $1;
        for my $c (@captures) {
            next if $c eq "" || $c eq "this" || $c =~ /^&/;
            print "$ARGV:$.: $line"; last;
        }
    }
    close ARGV if eof;
' $files)
if [ -n "$hits" ]; then
  echo "Lambdas with by-value captures inside a co_await expression (name them first):"
  echo "$hits"
  exit 1
fi
echo "no lambda temporaries with by-value captures in co_await expressions"
