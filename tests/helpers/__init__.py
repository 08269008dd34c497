"""What the tests share besides their fixtures: builders of documents,
pictures and records, the host stand-ins, and starting processes and
servers. conftest.py turns these into fixtures; a test or a runner in a
subprocess imports them directly."""
