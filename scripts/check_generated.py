#!/usr/bin/env python3
"""Fails when a generated table of the tree is not what its generator writes
today: each generator runs into a scratch folder and its output is compared
byte for byte with the committed file.

Usage: scripts/check_generated.py [tree]   (default: the tree this script is in)
Prints one line per table; exit status 1 when any differs or cannot be made.
"""

import difflib
import os
import shutil
import subprocess
import sys
import tempfile

UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt"  # Debian package unicode-data

# Generators that print their table: (script, committed file, arguments).
PRINTED = [
    ("scripts/gen_bestfit.py", "core/text/cp1252_best_fit.cpp", [UNICODE_DATA]),
    ("scripts/gen_char_tables.py", "core/chars/char_tables.cpp", [UNICODE_DATA]),
    ("scripts/gen_entity_names.py", "core/text/entity_names.cpp", []),
    ("scripts/gen_string_ids.py", "resources/string_ids.h", []),
]
# Generators that write beside themselves: (script, files it writes, each
# relative to the tree).
WRITTEN = [
    ("script/tools/gen_token_tables.py", ["script/token_tables_data.cpp", "script/script_tokens.h"]),
]


def differs(name, committed, made):
    if committed == made:
        print("check_generated: %s is what its generator writes" % name)
        return False
    print("check_generated: %s differs from what its generator writes:" % name)
    diff = difflib.unified_diff(committed.decode("utf-8", "replace").splitlines(),
                                made.decode("utf-8", "replace").splitlines(),
                                "committed", "generated", lineterm="", n=1)
    for i, line in enumerate(diff):
        if i == 40:
            print("    ...")
            break
        print("    " + line)
    return True


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    if not os.path.isfile(UNICODE_DATA):
        print("check_generated: %s is missing (Debian package unicode-data; "
              "scripts/install-deps.sh)" % UNICODE_DATA)
        return 1
    bad = False
    for script, target, args in PRINTED:
        run = subprocess.run([sys.executable, os.path.join(root, script)] + args,
                             capture_output=True, cwd=root)
        if run.returncode != 0:
            print("check_generated: %s failed:\n%s" % (script, run.stderr.decode("utf-8", "replace")))
            bad = True
            continue
        bad |= differs(target, read(os.path.join(root, target)), run.stdout)
    for script, targets in WRITTEN:
        with tempfile.TemporaryDirectory(prefix="quil-generated-") as scratch:
            # The generator writes into its own tree; give it a copy, with the
            # layout rules it formats by.
            copy = os.path.join(scratch, script)
            os.makedirs(os.path.dirname(copy))
            shutil.copy(os.path.join(root, script), copy)
            shutil.copy(os.path.join(root, ".clang-format"), scratch)
            run = subprocess.run([sys.executable, copy], capture_output=True, cwd=scratch)
            if run.returncode != 0:
                print("check_generated: %s failed:\n%s" % (script, run.stderr.decode("utf-8", "replace")))
                bad = True
                continue
            for target in targets:
                made = os.path.join(scratch, target)
                if not os.path.isfile(made):
                    print("check_generated: %s did not write %s" % (script, target))
                    bad = True
                    continue
                bad |= differs(target, read(os.path.join(root, target)), read(made))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
