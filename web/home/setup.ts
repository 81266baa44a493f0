// Home's part in start-up: the notices subscribe to the incoming road's events.
import './notices/setup'
