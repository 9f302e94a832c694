// placeholder: BMP decoding and encoding
