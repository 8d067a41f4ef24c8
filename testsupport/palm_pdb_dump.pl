#!/usr/bin/perl
# Prints a Palm database as the Debian module Palm::PDB reads it: the header
# fields, then one line per record with its id, attribute byte and bytes in
# hex. The tests compare this with what they wrote.
use strict;
use warnings;
use Palm::PDB;
use Palm::Raw;

my $file = shift or die "usage: palm_pdb_dump.pl FILE\n";
my $pdb = Palm::PDB->new;
$pdb->Load($file) or die "cannot load $file\n";
my $name = $pdb->{name};
$name =~ s/\0.*//s;
printf "name=%s\n", $name;
printf "type=%s\n", $pdb->{type};
printf "creator=%s\n", $pdb->{creator};
printf "version=%d\n", $pdb->{version};
printf "modnum=%d\n", $pdb->{modnum};
printf "seed=%d\n", $pdb->{uniqueIDseed};
# The module reads the dates as seconds since 1904 and shifts them to 1970.
printf "ctime=%d\n", $pdb->{ctime} + 2082844800;
printf "mtime=%d\n", $pdb->{mtime} + 2082844800;
printf "header_attributes=%s\n", join(",", sort keys %{$pdb->{attributes}});
my $records = $pdb->{records} || [];
printf "records=%d\n", scalar @$records;
for my $i (0 .. $#$records) {
    my $r = $records->[$i];
    my @flags = sort keys %{$r->{attributes} || {}};
    printf "record %d id=%d category=%d flags=%s length=%d data=%s\n", $i, $r->{id},
        $r->{category} // 0, join(",", @flags), length($r->{data}), unpack("H*", $r->{data});
}
