#!/usr/bin/perl
# The bookmark records of a book's annotation file, read as the plain Palm
# database it is: one line per record, its kind, start, end and note text
# ("-" without one). Each record is a four-letter tag, a big-endian payload
# length, then the payload: start, end, two place words, a value, the kind
# and the unique ids of linked DATA records (the note's at byte 28), all
# big-endian words; a DATA record's payload is UTF-16 big-endian text.
use strict;
use warnings;
use Encode qw(decode encode);
use Palm::PDB;
use Palm::Raw;

my $pdb = Palm::PDB->new;
$pdb->Load($ARGV[0]);
my %by_id = map { $_->{id} => $_->{data} } @{$pdb->{records}};
for my $record (@{$pdb->{records}}) {
    my $data = $record->{data};
    next if length($data) < 8 + 32 || substr($data, 0, 4) ne 'BKMK';
    my ($start, $end, $primary, $secondary, $value, $kind, $title, $note)
        = unpack('N8', substr($data, 8, 32));
    my $text = '-';
    my $linked = $by_id{$note};
    if (defined $linked && length($linked) > 8 && substr($linked, 0, 4) eq 'DATA') {
        my $length = unpack('N', substr($linked, 4, 4));
        $text = encode('UTF-8', decode('UTF-16BE', substr($linked, 8, $length)));
    }
    print "$kind $start $end $text\n";
}
