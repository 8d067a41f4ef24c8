#!/usr/bin/perl
# Prints what an independent Palm database reader (Debian's Palm::PDB) sees
# in a file: the header fields and every record's bytes in hexadecimal, one
# field per line, so a test can compare them with what was written.
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my $file = shift or die "usage: palm_pdb_dump.pl FILE\n";
my $pdb = Palm::PDB->new;
$pdb->Load($file) or die "cannot load $file\n";
my $name = $pdb->{name};
$name =~ s/\0.*//s;
print "name=$name\n";
print "type=$pdb->{type}\n";
print "creator=$pdb->{creator}\n";
print "version=$pdb->{version}\n";
print "backup=", ($pdb->{attributes}{backup} ? 1 : 0), "\n";
print "resource=", ($pdb->{attributes}{resource} ? 1 : 0), "\n";
my @records = @{ $pdb->{records} || [] };
print "records=", scalar(@records), "\n";
for my $i (0 .. $#records) {
    print "record $i ", unpack("H*", $records[$i]{data}), "\n";
}
