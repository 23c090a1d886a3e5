// Exported settings operations.
