import os
import sys

# The test-only frame module is built beside the package, never installed.
_frame_dir = os.environ.get("KOVRA_FRAME_TEST_DIR")
if _frame_dir:
    sys.path.insert(0, os.path.abspath(_frame_dir))
