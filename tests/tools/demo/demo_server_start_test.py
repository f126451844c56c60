"""The demo servers' start on a Python without Debian's packages (as a
python3 first on the path may be): --help works, and the recognition server
names the module it lacks instead of failing with a trace."""
import os
import subprocess
import unittest

DEMO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tools", "demo")


def run_bare(script, *args):
    # -S leaves out site-packages and dist-packages: no websockets, no pocketsphinx.
    return subprocess.run(["/usr/bin/python3", "-S", os.path.join(DEMO, script), *args],
                          capture_output=True, text=True, timeout=30)


class DemoServerStartTest(unittest.TestCase):
    def test_help_needs_no_package(self):
        for script in ("onebox_demo_server.py", "tts_demo_server.py"):
            done = run_bare(script, "--help")
            self.assertEqual(0, done.returncode, done.stderr)
            self.assertIn("--port PORT", done.stdout)

    def test_the_recognition_server_names_the_missing_module(self):
        done = run_bare("onebox_demo_server.py", "--port", "0")
        self.assertEqual((3, "MISSING websockets\n"), (done.returncode, done.stdout), done.stderr)


if __name__ == "__main__":
    unittest.main()
