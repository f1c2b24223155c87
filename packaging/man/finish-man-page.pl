#!/usr/bin/perl
# Finishes a man page that help2man wrote from a program's Chinese --help:
#   finish-man-page.pl IN OUT
# - drops the usage line that --help starts with (the SYNOPSIS comes from the
#   .h2m file; help2man reads only an English "Usage:");
# - lines are left-aligned: Chinese text has no blanks for groff to stretch;
# - groff may break a line between two Chinese characters, as it would at a
#   blank (the rules of groff's own zh.tmac, written into the page so that it
#   needs no other file), so a long Chinese sentence never runs past the page;
# - a line break of --help between Chinese text on both sides is joined: roff
#   reads a line break as a blank, and Chinese puts none between its
#   characters ("保存过的文件\n不再下载" would read "保存过的文件 不再下载").
#   A break next to wide punctuation is joined too ("、\n.opus"); a break
#   between Chinese and Latin text stays a blank, as such text is written.
use strict;
use warnings;
use utf8;

my ($in, $out) = @ARGV;
die "usage: finish-man-page.pl IN OUT\n" unless defined $out;
open(my $source, '<:encoding(UTF-8)', $in) or die "$in: $!\n";
my @lines = <$source>;
close($source);
chomp @lines;

my $punctuation = qr/[\x{2018}-\x{201D}\x{2026}\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]/;
my $wide = qr/(?:\p{Han}|$punctuation)/;

my @breakRules = (
  '.\" Chinese: a line may break between characters, not before closing or after opening punctuation.',
  '.class [CJKprepunct] , : ; > } \[u2026] \[u201D] \[u3001] \[u3002] \[u3009] \[u300B] \[u300D] \[u300F] '
    . '\[u3011] \[uFF01] \[uFF09] \[uFF0C] \[uFF1A] \[uFF1B] \[uFF1F]',
  '.class [CJKpostpunct] \[u201C] \[u3008] \[u300A] \[u300C] \[u300E] \[u3010] \[uFF08]',
  '.class [CJKnormal] \[u4E00]-\[u9FFF]',
  ".cflags 128 \\C'[CJKprepunct]'",
  ".cflags 266 \\C'[CJKpostpunct]'",
  ".cflags 512 \\C'[CJKnormal]'",
);

sub isControl { return $_[0] =~ /^[.']/; }

my @finished;
my $joinable = 0;  # whether the last line written is text that a next line may join
for my $line (@lines) {
  next if $line =~ /^用法: /;
  if (isControl($line)) {
    push @finished, $line;
    push @finished, '.ad l', '.nh', @breakRules if $line =~ /^\.TH /;
    # The line after .TP is the item's tag: its body never joins it.
    $joinable = 0;
    next;
  }
  my ($first) = $line =~ /^(?:\\&)?(.)/;
  if ($joinable && @finished && defined $first) {
    my ($last) = $finished[-1] =~ /(.)$/;
    my $join = defined $last
      && (($last =~ $wide && $first =~ $wide) || $last =~ $punctuation || $first =~ $punctuation);
    if ($join) {
      $finished[-1] .= $line;
      next;
    }
  }
  push @finished, $line;
  $joinable = !(@finished >= 2 && $finished[-2] =~ /^\.TP\b/);
}

open(my $page, '>:encoding(UTF-8)', $out) or die "$out: $!\n";
print $page map { "$_\n" } @finished;
close($page) or die "$out: $!\n";
