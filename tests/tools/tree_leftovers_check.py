#!/usr/bin/env python3
"""Checks tools/leftovers_check.sh, which test.sh runs first: in a scratch git checkout it refuses
every kind of leftover of merges, patches and editors, tracked or untracked, naming each, and
passes a tree without any, files git ignores, and names that only look alike.

    tree_leftovers_check.py SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile

LEFTOVERS = ["a.cpp.orig", "sub/b.cpp.rej", "c.h~", "sub/.#d.cpp", "#e.cpp#", "sub/.f.cpp.swp", ".g.swo"]
ALIKE = ["origin.cpp", "orig", "reject.rej.txt", "a~b.txt", "swp.cpp", "sub/x#y.cpp"]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    check = os.path.join(sys.argv[1], "tools", "leftovers_check.sh")
    failures = []
    with tempfile.TemporaryDirectory(prefix="leftovers-check-") as tree:
        def write(name):
            path = os.path.join(tree, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as file:
                file.write("x\n")

        def run():
            return subprocess.run([check, tree], capture_output=True, text=True)

        subprocess.run(["git", "init", "-q", tree], check=True)
        for name in ALIKE + ["kept.cpp"]:
            write(name)
        write(".gitignore")
        with open(os.path.join(tree, ".gitignore"), "w") as ignore:
            ignore.write("/build/\n")
        write("build/ignored.orig")
        subprocess.run(["git", "-C", tree, "add", "-A"], check=True)
        clean = run()
        if clean.returncode != 0:
            failures.append(f"a tree without leftovers is refused:\n{clean.stderr}")
        for index, name in enumerate(LEFTOVERS):
            write(name)
            # Every other one is tracked, the rest untracked.
            if index % 2 == 0:
                subprocess.run(["git", "-C", tree, "add", "--", name], check=True)
            refused = run()
            if refused.returncode != 1 or f"  {name}\n" not in refused.stderr:
                failures.append(f"{name} is not refused and named (exit {refused.returncode}):\n{refused.stderr}")
        every = run()
        named = [line.strip() for line in every.stderr.splitlines()[1:]]
        if sorted(named) != sorted(LEFTOVERS):
            failures.append(f"the refusal names {named}, not {LEFTOVERS}")
    if failures:
        sys.exit("tree_leftovers_check.py:\n" + "\n".join(failures))
    print(f"tree_leftovers_check.py: {len(LEFTOVERS)} kinds of leftovers refused and named, {len(ALIKE)} names alike passed")


if __name__ == "__main__":
    main()
