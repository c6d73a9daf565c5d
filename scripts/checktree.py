"""For the source checks' tests: runs a check script over a small tree written for one case."""
import os
import subprocess
import sys
import tempfile


def run_check_on(script, files):
    """Writes {path: text} under a new folder and runs `script` over it: (exit code, output)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, script, root], capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr
