#!/usr/bin/perl
# Writes one feed by XML::RSS: outside_feeds.pl VERSION OUT TITLE=URL...
# VERSION is 0.91, 1.0 or 2.0.
use strict;
use warnings;
use XML::RSS;

my ($version, $out, @items) = @ARGV;
my $rss = XML::RSS->new(version => $version);
$rss->channel(title => 'Outside check', link => 'http://127.0.0.1/',
    description => 'Feed written by XML::RSS');
for my $pair (@items) {
    my ($title, $url) = split /=/, $pair, 2;
    $rss->add_item(title => $title, link => $url, description => "About $title");
}
$rss->save($out);
