#pragma once
// Test injection for platform/registry: lets a test's child process stop inside
// a write transaction (all rows written, nothing committed) so the test can
// kill it there. Never used by the system itself.

// Called in every write transaction just before it commits; null: none.
void RegSetCommitHookForTesting(void (*hook)());
// Closes the store files of this process (open key handles keep theirs).
void RegCloseStoreForTesting();
