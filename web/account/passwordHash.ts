// Passwords travel only as the lowercase hex SHA-256 of their UTF-8 text.
import sha256 from 'crypto-js/sha256'
import Hex from 'crypto-js/enc-hex'

export function hashPassword(password: string): string {
  return sha256(password).toString(Hex)
}
