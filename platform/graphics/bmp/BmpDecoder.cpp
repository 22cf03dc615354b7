// Placeholder until the BMP reader lands.
