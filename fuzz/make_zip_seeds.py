#!/usr/bin/env python3
"""Writes the zip_fuzzer seed corpus from the packages the ZIP tests use.

    make_zip_seeds.py [OUT_DIR]      (default: fuzz/corpus/zip beside this script)

The cases come from tests/fixtures/make_zip_corpus.py, hostile ones included, with a smaller
bundled data file so that each seed stays a few KB. Packages that are large by nature (5,000
members, 1 GiB declared) are left out, as is the one that needs a Windows program.
"""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing left behind in the test fixtures folder
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
import make_zip_corpus as corpus  # noqa: E402

MAX_SEED_BYTES = 4096
SEED_ROWS = 64

_good_members = corpus.good_members


def small_good_members():
    members = _good_members()
    data = b"".join(b"row %06d of the bundled data\n" % i for i in range(SEED_ROWS))
    members[2] = corpus.Member(corpus.TOP + "/lib/data.bin", data)
    return members


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "corpus", "zip")
    # The cases build their packages through this module-level function.
    corpus.good_members = small_good_members
    os.makedirs(out_dir, exist_ok=True)
    total = 0
    for name, members in corpus.cases(None):
        if len(members) > 100:
            continue
        data = corpus.build(members)
        if len(data) > MAX_SEED_BYTES:
            continue
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
        total += len(data)
    print("%s: %d bytes" % (out_dir, total))


if __name__ == "__main__":
    main()
