"""A simulated BlueZ for tests and the demo: owns org.bluez on a private bus."""
