// Me: the QR payload parser, the branded QR image and the scanner, shared with contacts, groups
// and enterprise pages.
export { parseScanText, buildScanLink, decodeScanPayload, encodeScanPayload, type ScanResult, type ScanKind } from './scanText'
export { generateBrandedQrCode, brandedQrLayout, type BrandedQrOptions } from './qrCode'
export {
  classifyScanError,
  createCameraScanner,
  decodeQrFromFile,
  decodeQrPixels,
  SCAN_BOX,
  SCAN_FPS,
  type CameraScanner,
  type ScanError,
  type ScanErrorKind,
} from './qrScanner'
