#!/usr/bin/env python3
"""Opens worksheet exports (.sav, .dta) with pandas, as an analyst would, and prints what it finds.

    python3 scripts/check-exports.py FILE.sav FILE.dta ...

pandas reads Stata files itself; SPSS files need pyreadstat, and are skipped (with a note) when it
is missing. On Debian, pandas is the package python3-pandas. Exit 0 when every file that could be
read was read, 1 when one could not be, 2 on a usage error or without pandas.
"""
import sys


def show_stata(pd, path):
    frame = pd.read_stata(path, convert_categoricals=False)
    with pd.io.stata.StataReader(path) as reader:
        variable_labels = reader.variable_labels()
        value_labels = reader.value_labels()
    print(f"{path}: {len(frame)} cases, {len(frame.columns)} variables")
    for name in frame.columns:
        print(f"  {name:34} {str(frame[name].dtype):16} {variable_labels.get(name, '')}")
    for name, labels in value_labels.items():
        print(f"  value labels {name}: {labels}")
    print(frame.head(5).to_string())


def show_spss(pd, path):
    try:
        import pyreadstat  # noqa: F401  (pandas.read_spss imports it itself)
    except ImportError:
        print(f"{path}: skipped, pandas.read_spss needs pyreadstat, which is not installed")
        return
    frame = pd.read_spss(path, convert_categoricals=False)
    print(f"{path}: {len(frame)} cases, {len(frame.columns)} variables")
    for name in frame.columns:
        print(f"  {name:34} {str(frame[name].dtype)}")
    print(frame.head(5).to_string())


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        import pandas as pd
    except ImportError:
        print("pandas is not installed (Debian: apt-get install python3-pandas)", file=sys.stderr)
        return 2
    failed = False
    for path in argv[1:]:
        try:
            if path.lower().endswith(".dta"):
                show_stata(pd, path)
            elif path.lower().endswith(".sav"):
                show_spss(pd, path)
            else:
                print(f"{path}: neither .sav nor .dta", file=sys.stderr)
                failed = True
        except Exception as error:  # any reading error is the finding
            print(f"{path}: cannot be read: {error}", file=sys.stderr)
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
