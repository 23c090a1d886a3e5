// Exported injection operations.
