#!/usr/bin/perl
# The bookmark records of a book's annotation file, read as the plain Palm
# database it is: one line per record, its kind, start and end. Each record
# is a four-letter tag, a big-endian payload length, then the payload
# (start, end, two place words, a value and the kind, big-endian words).
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my $pdb = Palm::PDB->new;
$pdb->Load($ARGV[0]);
for my $record (@{$pdb->{records}}) {
    my $data = $record->{data};
    next if length($data) < 8 + 24 || substr($data, 0, 4) ne 'BKMK';
    my ($start, $end, $primary, $secondary, $value, $kind) = unpack('N6', substr($data, 8, 24));
    print "$kind $start $end\n";
}
