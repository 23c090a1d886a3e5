// Exported readers operations.
