import os
import pathlib
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("APP_BUILD_DIR", ROOT / "build"))

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# The account store and settings live below this directory; never the user's own.
os.environ["TRIALDESK_HOME"] = tempfile.mkdtemp(prefix="trialdesk-tests-")

sys.path.insert(0, str(BUILD))

import app  # noqa: E402

if pathlib.Path(app.__file__).parent != BUILD / "app":
    raise RuntimeError(f"tests must run against the built package in {BUILD}, not {app.__file__}")
