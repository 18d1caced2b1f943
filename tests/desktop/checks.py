"""Named checks that keep going after a failure and end with one 'N passed, N failed' line."""
import traceback


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, what, condition, detail=""):
        if condition:
            self.passed += 1
            print(f"ok: {what}")
        else:
            self.failed += 1
            print(f"FAILED: {what} {detail}")

    def equal(self, what, actual, expected):
        self.expect(what, actual == expected, f"(got {actual!r}, expected {expected!r})")

    def summary(self):
        return f"{self.passed} passed, {self.failed} failed"

    def run_each(self, *runs):
        """Runs each part; one that raises counts as one failure and the next still runs."""
        for run in runs:
            try:
                run()
            except Exception:
                traceback.print_exc()
                self.failed += 1
