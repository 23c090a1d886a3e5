// Exported scaler operations.
